/*
 * Prepares untrusted text for the report page. valid_utf8 round-trips text through the JSON
 * library so that every later step sees valid UTF-8. html_text escapes it for HTML, marked_text
 * and name_html replace invisible or reordering characters with named marks, and script_json
 * escapes JSON for a script element. each_character decodes code points for the two marking
 * functions, and it relies on valid_utf8 having run first.
 */
#include "html_text.hpp"

#include <cstdio>

namespace report {

namespace {

using nlohmann::json;

std::string dump(const json& value) {
    // Compact output (indent -1) with ensure_ascii off keeps non-ASCII characters as UTF-8 bytes,
    // and the replace handler substitutes U+FFFD for invalid sequences instead of throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The same characters the service's pages mark (web/src/pages/page_parts.cpp).
const char* mark_name(char32_t c) {
    switch (c) {
        case 0xAD: return "SHY";
        case 0x34F: return "CGJ";
        case 0x61C: return "ALM";
        case 0x180E: return "MVS";
        case 0x200B: return "ZWSP";
        case 0x200C: return "ZWNJ";
        case 0x200D: return "ZWJ";
        case 0x200E: return "LRM";
        case 0x200F: return "RLM";
        case 0x2028: return "LSEP";
        case 0x2029: return "PSEP";
        case 0x202A: return "LRE";
        case 0x202B: return "RLE";
        case 0x202C: return "PDF";
        case 0x202D: return "LRO";
        case 0x202E: return "RLO";
        case 0x2060: return "WJ";
        case 0x2066: return "LRI";
        case 0x2067: return "RLI";
        case 0x2068: return "FSI";
        case 0x2069: return "PDI";
        case 0xFEFF: return "BOM";
        default: return nullptr;
    }
}

bool marked(char32_t c) {
    // Besides the named characters, this covers C0 controls (below 0x20), DEL with the C1 controls
    // (0x7F–0x9F), and further format and invisible ranges that have no short name, which mark_of
    // shows by code point.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || mark_name(c) != nullptr || (c >= 0x600 && c <= 0x605) ||
           c == 0x6DD || c == 0x70F || c == 0x8E2 || (c >= 0x2061 && c <= 0x2064) || (c >= 0x206A && c <= 0x206F) ||
           (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||
           c == 0x110BD || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// "⟨RLO⟩", or "⟨U+E0041⟩" for a character without a short name.
std::string mark_of(char32_t c) {
    if (const char* name = mark_name(c)) {
        return std::string("⟨") + name + "⟩";
    }
    // "%04X" pads to at least four hex digits, so 0x1F gives "U+001F". Wider code points print in
    // full, and 16 bytes hold the longest.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    return std::string("⟨") + code + "⟩";
}

// Walks valid UTF-8, giving each character's bytes and its code point.
template <typename Visit>
void each_character(const std::string& text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone fixes the length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four. For "é" (C3 A9) the lead keeps 0x03, and the continuation adds
        // its low six bits: (0x03 << 6) | 0x29 = 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        // The bound on i + k stops a sequence cut off at the end of the text from reading past it.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        visit(text.substr(i, length), c);
        i += length;
    }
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
    // Each byte is examined on its own. The five escaped characters are ASCII, and ASCII bytes
    // never occur inside a multi-byte UTF-8 sequence.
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

std::string marked_text(const std::string& text) {
    std::string out;
    // The result is plain text, not markup. Callers that put it into HTML still escape it, as the
    // page title does.
    each_character(valid_utf8(text), [&](const std::string& bytes, char32_t c) { out += marked(c) ? mark_of(c) : bytes; });
    return out;
}

std::string name_html(const std::string& text) {
    std::string out;
    std::string plain;
    // Unmarked characters collect in `plain` and are escaped a whole run at a time. The mark
    // itself is only angle brackets and ASCII letters or hex, so it goes into the span unescaped.
    each_character(valid_utf8(text), [&](const std::string& bytes, char32_t c) {
        if (!marked(c)) {
            plain += bytes;
            return;
        }
        out += html_text(plain) + "<span class=\"mark\">" + mark_of(c) + "</span>";
        plain.clear();
    });
    // The run after the last mark, or the whole text when nothing was marked.
    return out + html_text(plain);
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
