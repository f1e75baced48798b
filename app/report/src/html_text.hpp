#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Text that goes into the page: every piece of input text passes through one of these.
namespace report {

// Replaces bytes that are not valid UTF-8 with U+FFFD, so the page never carries them.
std::string valid_utf8(const std::string& text);

// Text safe as HTML content or as a quoted attribute value (valid UTF-8, & < > " ' escaped).
std::string html_text(const std::string& text);

// A name (of an input, a frame or the report) as text and as markup, each character that
// shows nothing or reorders the text around it (bidirectional controls, zero-width and
// other format characters, control characters) written as a visible mark naming it,
// "⟨RLO⟩", as the job service's pages show it, so that a name cannot disguise itself.
std::string marked_text(const std::string& text);
std::string name_html(const std::string& text);

// JSON text safe inside a <script> element: besides JSON's own escapes, every "<", ">"
// and "&" is written as a \u escape, so no "</script>" or "<!--" can appear in it.
std::string script_json(const nlohmann::json& value);

}  // namespace report
