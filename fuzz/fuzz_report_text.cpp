// The report's text escaping on arbitrary byte strings: HTML text never holds markup
// characters or a bare "&", and the JSON the page's script reads never holds "<", ">" or
// "&" yet still parses back to the same (UTF-8 cleaned) text.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "html_text.hpp"

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& input, const std::string& output) {
    std::cerr << "property violated: " << what << "\n[" << input << "]\n[" << output << "]\n";
    std::abort();
}

bool starts_entity(const std::string& text, std::size_t at) {
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"}) {
        if (text.compare(at, std::char_traits<char>::length(entity), entity) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string html = report::html_text(input);
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<' || c == '>' || c == '"' || c == '\'') {
            fail("markup character in HTML text", input, html);
        }
        if (c == '&' && !starts_entity(html, i)) {
            fail("bare & in HTML text", input, html);
        }
    }

    const std::string clean = report::valid_utf8(input);
    const nlohmann::json value = nlohmann::json::array({input, nlohmann::json::object({{input, input}})});
    const std::string script = report::script_json(value);
    if (script.find_first_of("<>&") != std::string::npos) {
        fail("markup character in script JSON", input, script);
    }
    const nlohmann::json back = nlohmann::json::parse(script);
    if (back[0] != clean || back[1].size() != 1 || back[1][clean] != clean) {
        fail("script JSON does not read back", input, script);
    }
    return 0;
}
