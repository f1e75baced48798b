#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "client/job_input.hpp"

namespace client {

// Checks the paths for a mode ("video", "sequence" or "folder", case-sensitive)
// and builds the job input. Throws std::runtime_error (or
// std::filesystem::filesystem_error) carrying the message for the user.
JobInput validate_input(const std::string& mode, const std::vector<std::string>& paths);

// What a validated input is called where its job has no name: a video's or the first
// image's file name, a folder's own name.
std::string input_name(const std::string& mode, const std::vector<std::string>& paths,
                       const JobInput& input);

// Every image file below `directory` (recursive, directory links not entered),
// sorted by upload name in byte order. Upload names are relative to the folder.
std::vector<UploadFile> list_folder_images(const std::filesystem::path& directory);

// Whether the name ends in ".zip" in any letter case (ASCII); images and videos are told by
// frame_names::is_frame_image and is_video_file.
bool is_zip_name(const std::string& file_name);

}  // namespace client
