#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace web {

// The analyzer's view of a job's uploads, built in the job's working directory.
struct AnalyzerInput {
    std::string type;              // glimmerscan --type: "video", "list" or "dir"
    std::filesystem::path input;   // glimmerscan --input
    // Frame label the analyzer writes into "path_start"/"path_end" -> upload name as sent.
    std::map<std::string, std::string> labels;
};

// How each input kind reaches the analyzer. The uploads are stored as `uploads[i]`; the
// analyzer sees hard links to them under names the service makes in `work_dir`/frames:
//  - "video": --type video on the one file.
//  - "dir_files": --type list, a list file in upload order. Each frame's name begins with
//    the timestamp the analyzer would read from the upload name's stem, so frames keep
//    their times.
//  - "dir_folder": --type dir on one flat directory, as if the analyzer had been run on the
//    folder itself: images in the analyzer's natural order of file names, each directory
//    of a nested folder in turn (directories in natural order, a directory's own images
//    before its subdirectories'). Names begin with letters that encode this order and
//    continue with the upload's timestamp; names without an image extension get ".dat"
//    and are skipped by the analyzer, as in a real directory.
// Throws std::invalid_argument for an unknown kind and filesystem_error on file errors.
AnalyzerInput prepare_analyzer_input(const std::string& input_kind,
                                     const std::vector<std::string>& upload_names,
                                     const std::vector<std::filesystem::path>& uploads,
                                     const std::filesystem::path& work_dir);

// Order in which a folder's images are analysed: positions into `names`.
std::vector<std::size_t> folder_order(const std::vector<std::string>& names);

}  // namespace web
