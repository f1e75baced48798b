#pragma once

#include <filesystem>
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

}  // namespace client
