/*
 * Chooses a job's display name, either the given one trimmed or one built from the uploads, and
 * strips isolate characters from names stored in an older form.
 */
#include "http/job_name.hpp"

#include "common/display_text.hpp"
#include "jobs/analyzer_input.hpp"
#include "store/job_row.hpp"

namespace web {

namespace {

constexpr std::size_t max_name_bytes = 200;

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    // Text of only spaces, tabs and line breaks gives an empty result, so a blank given name falls
    // back to the uploads.
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

}  // namespace

std::string job_name(const std::string& input_kind, const std::vector<std::string>& uploads,
                     const std::string& given) {
    std::string name = trimmed(valid_utf8(given));
    if (name.empty() && !uploads.empty()) {
        // For a folder, folder_order yields upload positions in the analyzer's order and the first
        // of them is named; other kinds name the first upload.
        const std::string& first = input_kind == "dir_folder" ? uploads[folder_order(uploads).front()] : uploads.front();
        name = valid_utf8(first);
        if (uploads.size() > 1) {
            // Plain text: the pages isolate a name for direction in their markup.
            const std::string more = " + " + std::to_string(uploads.size() - 1) + " more";
            // The suffix is added after shortening, so with 31 uploads " + 30 more" stays whole.
            name = shortened(name, max_name_bytes - more.size() - 6) + more;
        }
    }
    return shortened(name, max_name_bytes - 3);
}

std::string plain_job_name(const std::string& name) {
    // Names made before: FSI, the first upload's name, PDI, " + N more".
    static const std::string fsi = "\u2068";
    static const std::string pdi_more = "\u2069 + ";
    const std::size_t end = name.rfind(pdi_more);
    if (name.rfind(fsi, 0) != 0 || end == std::string::npos || name.find(" more", end) == std::string::npos) {
        return name;
    }
    // Skips the 3-byte FSI, keeps the name up to the PDI, then skips the 3-byte PDI to keep " + 30
    // more".
    return name.substr(fsi.size(), end - fsi.size()) + name.substr(end + 3);
}

}  // namespace web
