#include "html_text.hpp"

namespace report {

namespace {

using nlohmann::json;

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string valid_utf8(const std::string& text) {
    // The JSON serialiser is the library that knows UTF-8 here: let it replace what is
    // invalid, then read the string back.
    return json::parse(dump(json(text))).get<std::string>();
}

std::string html_text(const std::string& text) {
    const std::string clean = valid_utf8(text);
    std::string out;
    out.reserve(clean.size());
    for (const char c : clean) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string script_json(const json& value) {
    // In serialised JSON these three characters can only stand inside strings, where a
    // \u escape means the same character.
    const std::string text = dump(value);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace report
