/*
 * Checks each upload before a job is queued and returns the first refusal found, as a 400 naming
 * the file. For each file it tests, in order, whether it is empty, the content type `types`
 * reports, and for videos a decode of the start. Once one file fails, later files are not looked
 * at. Generic octet-stream content passes both the video and the image test.
 */
#include "http/upload_check.hpp"

#include "common/display_text.hpp"
#include "frame_names/file_kind.hpp"
#include "http/video_check.hpp"

namespace web {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t name_bytes_in_message = 80;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Types whose content may be a recording: containers of video (some are told as audio or
// as generic types), animated images, and whatever libmagic cannot tell.
bool may_be_video(const std::string& type) {
    return starts_with(type, "video/") || starts_with(type, "audio/") || type == "application/octet-stream" ||
           type == "application/ogg" || type == "application/mp4" || type == "image/gif";
}

bool may_be_image(const std::string& type) {
    return starts_with(type, "image/") || type == "application/octet-stream";
}

Refusal cannot_read(const std::string& name, const std::string& why) {
    return Refusal{400, "cannot analyse '" + shortened(name, name_bytes_in_message) + "': " + why +
                            "; nothing was queued"};
}

}  // namespace

std::optional<Refusal> unreadable_upload(const std::string& input_kind, const std::vector<std::string>& names,
                                         const std::vector<fs::path>& files, ContentTypes& types) {
    const bool video = input_kind == "video";
    // Only positions present in both lists are checked.
    for (std::size_t i = 0; i < files.size() && i < names.size(); ++i) {
        if (input_kind == "dir_folder" && !frame_names::is_frame_image(names[i])) {
            continue;
        }
        std::error_code ec;
        // A size that cannot be read sets ec and is not taken as empty.
        if (fs::file_size(files[i], ec) == 0 && !ec) {
            return cannot_read(names[i], "the file is empty");
        }
        const std::string type = types.of(files[i]);
        // The cheap type test comes first, so a file that is plainly no video is never decoded.
        if (video && !may_be_video(type)) {
            return cannot_read(names[i], "its content is " + type + ", not a video");
        }
        if (video) {
            const std::optional<VideoProblem> problem = unreadable_video(files[i]);
            if (problem == VideoProblem::damaged) {
                return Refusal{400, "cannot decode '" + shortened(names[i], name_bytes_in_message) +
                                        "': the file is damaged or incomplete; nothing was queued"};
            }
            if (problem == VideoProblem::single_frame) {
                return cannot_read(names[i], "it holds a single frame, and at least 2 are needed");
            }
        }
        // "image/gif" passes here as well as in the video test.
        if (!video && !may_be_image(type)) {
            return cannot_read(names[i], "its content is " + type + ", not an image");
        }
    }
    return std::nullopt;
}

}  // namespace web
