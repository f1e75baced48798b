#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "http/content_type.hpp"
#include "http/upload_receiver.hpp"

namespace web {

// Refuses, at submission, an upload from which the analyzer could read no frame, where
// that shows cheaply from the file's first bytes: an empty file, or content of another
// kind (text, a document, an image sent as a video or a video sent as an image). Content
// that could be a video or an image the analyzer may read is let through; the analysis
// finds out. A video is then opened and its first two frames decoded (video_check): one
// that is damaged or cut off is refused too. Files of a folder that are not images by name are skipped by the analyzer
// and not looked at. Nothing when every upload may be read.
std::optional<Refusal> unreadable_upload(const std::string& input_kind, const std::vector<std::string>& names,
                                         const std::vector<std::filesystem::path>& files, ContentTypes& types);

}  // namespace web
