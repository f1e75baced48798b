#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace web {

// A refused submission: HTTP status and the reason given to the sender.
struct Refusal {
    int status = 400;
    std::string reason;
};

// The longest frame interval of a sequence or folder: an hour between screenshots.
constexpr int64_t max_frame_interval_ms = 3600000;

// Why a "photosensitivity_rule" or "moving_flash" part's text is refused.
std::string photosensitivity_rule_refusal();
std::string moving_flash_refusal();

struct UploadLimits {
    uint64_t max_bytes = 0;  // all part contents together
    int max_files = 0;
};

// What a complete submission carried.
struct Submission {
    std::optional<std::string> input_kind;
    std::vector<std::string> names;       // upload names as sent (made valid UTF-8), in order
    std::optional<std::string> config;    // text of the "config" part
    std::optional<std::string> name;      // text of the "name" part: what the job is called
    std::optional<std::string> photosensitivity;  // text of the "photosensitivity" part
    std::vector<std::string> labels;      // texts of the "label" parts (KEY=VALUE), in order
    std::optional<std::string> frame_interval_ms;  // text of a "frame_interval_ms" part that is not empty
    std::optional<std::string> photosensitivity_rule;  // text of a "photosensitivity_rule" part that is not empty
    std::optional<std::string> moving_flash;  // text of the "moving_flash" part
};

// Receives the parts of a multipart submission as the HTTP library parses them, streaming
// every "files" part straight into a file named after its position.
// Nothing of an upload is held in memory beyond the current chunk; the small text parts
// ("input_kind", "config", "name", "photosensitivity", "photosensitivity_rule", "moving_flash",
// "label", "frame_interval_ms") are kept up to a fixed size; each of them but "label" (and
// "input_kind", "config" and "name", whose last one counts) may come once. Parts of other
// names are skipped.
// A callback returning false stops the transfer; `refusal()` then says why.
class UploadReceiver {
public:
    // `file_for_position` names the file the n-th upload is written to.
    UploadReceiver(UploadLimits limits,
                   std::function<std::filesystem::path(std::size_t)> file_for_position);
    ~UploadReceiver();
    UploadReceiver(const UploadReceiver&) = delete;
    UploadReceiver& operator=(const UploadReceiver&) = delete;

    bool begin_part(const std::string& name, const std::string& filename);
    bool data(const char* bytes, std::size_t size);
    // After the last part: closes the last file. False when that part was refused.
    bool finish();

    const std::optional<Refusal>& refusal() const { return refusal_; }
    Submission& submission() { return submission_; }

private:
    enum class PartKind { None, InputKind, Config, Name, Photosensitivity, PhotosensitivityRule, MovingFlash, Label,
                          FrameInterval, File, Ignored };

    bool end_part();
    bool refuse(int status, std::string reason);
    bool write_file(const char* bytes, std::size_t size);

    UploadLimits limits_;
    std::function<std::filesystem::path(std::size_t)> file_for_position_;
    Submission submission_;
    std::optional<Refusal> refusal_;
    uint64_t total_bytes_ = 0;
    bool frame_interval_seen_ = false;
    bool rule_seen_ = false;

    PartKind kind_ = PartKind::None;
    std::string part_filename_;    // the upload name of a "files" part
    std::string text_;             // content of a text part
    uint64_t part_bytes_ = 0;
    int fd_ = -1;                  // file of the current "files" part
    std::filesystem::path file_path_;
};

}  // namespace web
