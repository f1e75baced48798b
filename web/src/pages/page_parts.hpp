#pragma once

#include <string>

namespace web {

// What the service's pages have in common: the HTML frame with its header, one style
// sheet, and the script helpers both pages use. Everything a page shows from jobs is put
// in with textContent, never as markup, and every text from users stands in an element
// isolated for direction (<bdi>), so that a name with right-to-left marks cannot reorder
// what is around it.
struct PageContent {
    std::string title;   // the service's own text, for <title>
    std::string body;    // markup after the page header
    std::string script;  // the page's own script, run after the helpers
};

// `nonce` (the service's hex nonce) allows the page's style and script under its
// Content-Security-Policy; `version` is the build's.
std::string page_html(const std::string& nonce, const std::string& version, const PageContent& content);

}  // namespace web
