#include "http/job_name.hpp"

#include "common/display_text.hpp"
#include "jobs/analyzer_input.hpp"
#include "store/job_row.hpp"

namespace web {

namespace {

constexpr std::size_t max_name_bytes = 200;

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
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
        const std::string& first = input_kind == "dir_folder" ? uploads[folder_order(uploads).front()] : uploads.front();
        name = valid_utf8(first);
        if (uploads.size() > 1) {
            // The upload's name is isolated for direction (FSI ... PDI), so that right-to-left
            // characters in it cannot reorder the count that follows.
            const std::string more = "\u2069 + " + std::to_string(uploads.size() - 1) + " more";
            name = "\u2068" + shortened(name, max_name_bytes - more.size() - 6) + more;
        }
    }
    return shortened(name, max_name_bytes - 3);
}

}  // namespace web
