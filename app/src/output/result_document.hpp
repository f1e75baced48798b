#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "flash/flash_finding.hpp"

namespace app {

// {"findings": [...], "input_type": type, "version": 1}.
nlohmann::json build_result_document(const std::string& input_type,
                                     const std::vector<flash::FlashFinding>& findings);

// The document's text: keys sorted, indent 2, UTF-8 unescaped, one trailing newline. Bytes
// that are not valid UTF-8 (a path in another encoding) become U+FFFD instead of losing the
// whole document.
std::string result_document_text(const nlohmann::json& document);

}  // namespace app
