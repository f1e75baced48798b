#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace client {

// One file to upload: read from `path` at transfer time, sent under `upload_name`.
struct UploadFile {
    std::filesystem::path path;
    std::string upload_name;
};

// A validated job: the form field "input_kind" ("video", "dir_files" or
// "dir_folder") and the files in upload order.
struct JobInput {
    std::string input_kind;
    std::vector<UploadFile> files;
};

// The job's optional form fields, each sent only when given, so that a submission
// without them is the same request as before they existed.
struct JobFields {
    std::optional<std::string> config;  // "config": a step configuration, JSON object text
    std::optional<std::string> name;    // "name"
    bool photosensitivity = false;      // "photosensitivity": "1", as the page's checkbox
    std::optional<std::string> photosensitivity_rule;  // "photosensitivity_rule": "wcag" or "broadcast"
    bool moving_flash = false;          // "moving_flash": "1", as the page's checkbox
    std::optional<std::string> frame_interval_ms;  // "frame_interval_ms": whole ms, sequences and folders
    std::vector<std::string> labels;    // one "label" part each, "KEY=VALUE"
};

}  // namespace client
