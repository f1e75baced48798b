#pragma once

#include <string>

namespace web {

// The page served at "/": upload form, recent jobs updating by themselves, findings and
// report links of finished jobs. One self-contained document; its inline script and style
// carry `nonce`, which the Content-Security-Policy of the answer names.
std::string web_page(const std::string& nonce, const std::string& version);

}  // namespace web
