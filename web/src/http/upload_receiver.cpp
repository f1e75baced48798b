/*
 * Receives a multipart job submission as a stream of part starts and byte chunks, collecting form
 * fields as text and writing file parts straight to disk. The caller calls begin_part for each
 * part, data for its bytes and finish at the end. begin_part first closes the part before it
 * through end_part, which moves the collected text or file name into submission_. The step that
 * records a refusal returns false, and refuse keeps only the first one, so the status and reason
 * describe the earliest problem. finish succeeds only when the last part closed and nothing was
 * refused.
 */
#include "http/upload_receiver.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "http/job_labels.hpp"
#include "store/job_row.hpp"

namespace web {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_input_kind_bytes = 64;
constexpr std::size_t max_config_bytes = 1 << 20;
constexpr std::size_t max_name_bytes = 4096;
constexpr std::size_t max_choice_bytes = 64;
// A label's text is a key, '=' and a value: 64 + 1 + 200 = 265 bytes.
constexpr std::size_t max_label_bytes = max_label_key_bytes + 1 + max_label_value_bytes;

}  // namespace

std::string photosensitivity_rule_refusal() {
    return "photosensitivity_rule must be wcag (the default) or broadcast";
}

std::string moving_flash_refusal() {
    return "moving_flash must be 1 or true to look for flashes in moving content, 0 or false not to";
}

UploadReceiver::UploadReceiver(UploadLimits limits,
                               std::function<fs::path(std::size_t)> file_for_position)
    : limits_(limits), file_for_position_(std::move(file_for_position)) {}

// Closes a file left open when receiving stopped inside a file part.
UploadReceiver::~UploadReceiver() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool UploadReceiver::refuse(int status, std::string reason) {
    // Later refusals are dropped; the false return lets every caller stop at once.
    if (!refusal_) {
        refusal_ = Refusal{status, std::move(reason)};
    }
    return false;
}

bool UploadReceiver::begin_part(const std::string& name, const std::string& filename) {
    // The previous part must be closed first: its value reaches submission_ only there, and the
    // duplicate checks below look at submission_.
    if (!end_part()) {
        return false;
    }
    text_.clear();
    part_bytes_ = 0;
    part_filename_ = filename;
    if (name == "input_kind") {
        kind_ = PartKind::InputKind;
    } else if (name == "config") {
        kind_ = PartKind::Config;
    } else if (name == "name") {
        kind_ = PartKind::Name;
    } else if (name == "photosensitivity") {
        // Two answers to one question leave it open.
        if (submission_.photosensitivity) {
            return refuse(400, "photosensitivity is given more than once");
        }
        kind_ = PartKind::Photosensitivity;
    } else if (name == "photosensitivity_rule") {
        // A flag is used instead of submission_ because an empty rule part leaves the submission's
        // rule unset, so a second part would go unnoticed.
        if (rule_seen_) {
            return refuse(400, "photosensitivity_rule is given more than once");
        }
        rule_seen_ = true;
        kind_ = PartKind::PhotosensitivityRule;
    } else if (name == "moving_flash") {
        if (submission_.moving_flash) {
            return refuse(400, "moving_flash is given more than once");
        }
        kind_ = PartKind::MovingFlash;
    } else if (name == "frame_interval_ms") {
        if (frame_interval_seen_) {
            return refuse(400, "frame_interval_ms is given more than once");
        }
        frame_interval_seen_ = true;
        kind_ = PartKind::FrameInterval;
    } else if (name == "label") {
        // Labels are appended only when a part ends, so this lets 50 label parts through and
        // refuses the 51st.
        if (submission_.labels.size() >= max_labels) {
            return refuse(400, "at most " + std::to_string(max_labels) + " labels");
        }
        kind_ = PartKind::Label;
    } else if (name == "files") {
        if (filename.size() > max_name_bytes) {
            return refuse(400, "a file name is longer than " + std::to_string(max_name_bytes) + " bytes");
        }
        if (submission_.names.size() >= static_cast<std::size_t>(limits_.max_files)) {
            return refuse(413, "too many files: at most " + std::to_string(limits_.max_files) +
                                   " in one job");
        }
        kind_ = PartKind::File;
        // The position is the number of files kept so far. An empty file field removes its file
        // and does not count, so the next file reuses that position and path.
        file_path_ = file_for_position_(submission_.names.size());
        // O_EXCL fails on an existing file instead of writing into it; 0600 leaves the file
        // readable and writable by its owner only.
        fd_ = ::open(file_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            return refuse(500, std::string("cannot store the upload: ") + std::strerror(errno));
        }
    } else {
        kind_ = PartKind::Ignored;
    }
    return true;
}

bool UploadReceiver::data(const char* bytes, std::size_t size) {
    // Bytes of every part count toward the total, including those of ignored parts.
    total_bytes_ += size;
    part_bytes_ += size;
    // The library refuses announced bodies over the limit before reading them; this also
    // bounds chunked and compressed ones.
    if (total_bytes_ > limits_.max_bytes) {
        return refuse(413, "upload larger than " + std::to_string(limits_.max_bytes) + " bytes");
    }
    switch (kind_) {
        case PartKind::InputKind:
            // The length is checked before appending, so text never grows past its cap; only
            // config over its cap answers 413, other texts answer 400.
            if (text_.size() + size > max_input_kind_bytes) {
                return refuse(400, "input_kind must be one of video, dir_files, dir_folder");
            }
            text_.append(bytes, size);
            return true;
        case PartKind::Config:
            if (text_.size() + size > max_config_bytes) {
                return refuse(413, "config larger than " + std::to_string(max_config_bytes) + " bytes");
            }
            text_.append(bytes, size);
            return true;
        case PartKind::Name:
            if (text_.size() + size > max_name_bytes) {
                return refuse(400, "the job's name is longer than " + std::to_string(max_name_bytes) + " bytes");
            }
            text_.append(bytes, size);
            return true;
        case PartKind::Photosensitivity:
            if (text_.size() + size > max_choice_bytes) {
                return refuse(400, "photosensitivity must be 1 or true to run the check, 0 or false not to");
            }
            text_.append(bytes, size);
            return true;
        case PartKind::PhotosensitivityRule:
            if (text_.size() + size > max_choice_bytes) {
                return refuse(400, photosensitivity_rule_refusal());
            }
            text_.append(bytes, size);
            return true;
        case PartKind::MovingFlash:
            if (text_.size() + size > max_choice_bytes) {
                return refuse(400, moving_flash_refusal());
            }
            text_.append(bytes, size);
            return true;
        case PartKind::FrameInterval:
            if (text_.size() + size > max_choice_bytes) {
                return refuse(400, "frame_interval_ms must be a whole number of milliseconds from 1 to " +
                                       std::to_string(max_frame_interval_ms));
            }
            text_.append(bytes, size);
            return true;
        case PartKind::Label:
            if (text_.size() + size > max_label_bytes) {
                return refuse(400, "a label is longer than " + std::to_string(max_label_bytes) +
                                       " bytes (KEY=VALUE: a key of at most " + std::to_string(max_label_key_bytes) +
                                       ", a value of at most " + std::to_string(max_label_value_bytes) + ")");
            }
            text_.append(bytes, size);
            return true;
        case PartKind::File:
            return write_file(bytes, size);
        case PartKind::None:
        case PartKind::Ignored:
            // Bytes outside any part, or in parts with other names, are dropped.
            return true;
    }
    return true;
}

bool UploadReceiver::write_file(const char* bytes, std::size_t size) {
    // write may take fewer bytes than given, so the loop writes the rest; an interrupted call is
    // retried.
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            // A full disk or an exhausted quota answers 507; other write errors answer 500.
            return refuse(error == ENOSPC || error == EDQUOT ? 507 : 500,
                          std::string("cannot store the upload: ") + std::strerror(error));
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool UploadReceiver::end_part() {
    const PartKind kind = kind_;
    // Resetting the kind first makes a second end_part for the same part do nothing.
    kind_ = PartKind::None;
    // A browser sends an empty part without a file name for a file field left empty.
    const bool empty_field = part_filename_.empty() && part_bytes_ == 0;
    switch (kind) {
        case PartKind::InputKind:
            // A later input_kind part replaces an earlier one, and so does a later name part
            // below.
            submission_.input_kind = text_;
            break;
        case PartKind::Config:
            // Config stays unset for an empty field or an empty text.
            if (!empty_field && !text_.empty()) {
                submission_.config = text_;
            }
            break;
        case PartKind::Name:
            submission_.name = text_;
            break;
        case PartKind::Photosensitivity:
            submission_.photosensitivity = text_;
            break;
        case PartKind::PhotosensitivityRule:
            // A form's choice left empty.
            if (!text_.empty()) {
                submission_.photosensitivity_rule = text_;
            }
            break;
        case PartKind::MovingFlash:
            submission_.moving_flash = text_;
            break;
        case PartKind::Label:
            submission_.labels.push_back(text_);
            break;
        case PartKind::FrameInterval:
            // A form's field left empty.
            if (!text_.empty()) {
                submission_.frame_interval_ms = text_;
            }
            break;
        case PartKind::File: {
            const int fd = fd_;
            // fd_ is cleared before close, so the destructor never closes this descriptor again,
            // even when close fails.
            fd_ = -1;
            if (::close(fd) != 0) {
                return refuse(500, std::string("cannot store the upload: ") + std::strerror(errno));
            }
            // An empty file part named "x.png" keeps its name and becomes an empty upload; a part
            // with no name and no bytes is dropped.
            if (empty_field) {
                fs::remove(file_path_);
                break;
            }
            if (part_filename_.empty()) {
                return refuse(400, "every file needs a file name");
            }
            // Stored names are valid UTF-8; the file's path came from its position, not from this
            // name.
            submission_.names.push_back(valid_utf8(part_filename_));
            break;
        }
        case PartKind::None:
        case PartKind::Ignored:
            break;
    }
    return true;
}

// end_part runs first, so the last part is stored even when a refusal already exists.
bool UploadReceiver::finish() { return end_part() && !refusal_; }

}  // namespace web
