/*
 * Checks the job fields given on the command line and reads the configuration file before a job is
 * sent. Each check throws std::runtime_error with a message that starts with the field's name, and
 * none keeps state, so they can run in any order. A strict UTF-8 decoder, utf8_sequence, underlies
 * the name and label-value checks and is also used by the report writer's escaping. The config
 * reader returns the file's raw text once it has confirmed that the text parses as a JSON object.
 */
#include "client/job_fields.hpp"

#include <fstream>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client/utf8.hpp"

namespace client {

// Returns the byte length of the well-formed sequence that starts at `at` and stores its code
// point in `code`, or returns 0 if the sequence is malformed; `at` must be below text.size().
// Example: C3 A9 has lead C3, so the length is 2 and `code` starts as 0x03; the next byte A9 gives
// (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the function returns 2.
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return 0;  // a continuation byte, C0/C1 (always overlong) or F5 and above
    }
    // A sequence that is cut off at the end of the text fails here, before any byte past the end
    // is read.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        // Each continuation byte must have the form 10xxxxxx; anything else ends the sequence
        // early and fails.
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    // This rejects overlong forms, code points above U+10FFFF and surrogates. E0 80 80 decodes to
    // 0, which is below 0x800. F4 90 80 80 decodes to 0x110000. ED A0 80 decodes to 0xD800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Empty text is valid. The first malformed sequence makes the result false.
bool is_valid_utf8(std::string_view text) {
    char32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Reads at most max_config_bytes + 1 bytes. It throws if the file cannot be opened or read, is
// over the limit, or is not a JSON object, and on success it returns the text unchanged, not the
// parsed value.
std::string read_config_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("config: cannot read file: " + path.string());
    }
    // One byte past the limit is enough to tell that the file is too large.
    std::string text;
    text.resize(max_config_bytes + 1);
    // A file shorter than the buffer sets eof and fail, which is expected here; only bad() counts
    // as a read error.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        throw std::runtime_error("config: cannot read file: " + path.string());
    }
    // gcount() is the number of bytes actually read, so the string shrinks to the file's real
    // contents.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_config_bytes) {
        throw std::runtime_error("config: larger than " + std::to_string(max_config_bytes) +
                                 " bytes: " + path.string());
    }
    // As the service parses it: no comments.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error yields a discarded value, which is not an object. So a
    // malformed file and a well-formed non-object, such as an array, both end up here.
    if (!parsed.is_object()) {
        throw std::runtime_error("config: not a JSON object: " + path.string());
    }
    return text;
}

// Length is checked first, so an oversized name is rejected before it is decoded. Only space, tab,
// CR and LF count as white space, so an empty name fails the third check.
void check_job_name(const std::string& name) {
    if (name.size() > max_name_bytes) {
        throw std::runtime_error("name: longer than " + std::to_string(max_name_bytes) + " bytes");
    }
    if (!is_valid_utf8(name)) {
        throw std::runtime_error("name: not valid UTF-8");
    }
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw std::runtime_error("name: empty or only white space");
    }
}

// The label count is checked before any label is parsed. Each label is split at its first '=', so
// a value may contain more of them: "env=a=b" gives key "env" and value "a=b".
void check_labels(const std::vector<std::string>& labels) {
    if (labels.size() > max_labels) {
        throw std::runtime_error("label: at most " + std::to_string(max_labels) + " labels, got " +
                                 std::to_string(labels.size()));
    }
    std::set<std::string> keys;
    for (const std::string& label : labels) {
        const std::size_t equals = label.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("label: expected KEY=VALUE: " + label);
        }
        const std::string key = label.substr(0, equals);
        const std::string value = label.substr(equals + 1);
        if (key.empty() || key.size() > max_label_key_bytes ||
            key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_.-") != std::string::npos) {
            throw std::runtime_error("label: key must be 1 to 64 characters of a-z 0-9 _ . -: " + key);
        }
        if (value.empty() || value.size() > max_label_value_bytes) {
            throw std::runtime_error("label: the value of " + key + " must be 1 to 200 bytes");
        }
        if (!is_valid_utf8(value)) {
            throw std::runtime_error("label: the value of " + key + " is not valid UTF-8");
        }
        // insert() returns false in .second when the key is already in the set, so exact duplicate
        // keys are caught in the order they are given.
        if (!keys.insert(key).second) {
            throw std::runtime_error("label: " + key + " is given more than once");
        }
    }
}

// The rule's value is checked first, so a misspelled rule is reported even when --photosensitivity
// is missing too.
void check_photosensitivity_rule(const std::string& rule, bool photosensitivity) {
    if (rule != "wcag" && rule != "broadcast") {
        throw std::runtime_error("photosensitivity-rule: must be wcag or broadcast, got '" + rule + "'");
    }
    if (!photosensitivity) {
        throw std::runtime_error("photosensitivity-rule: chooses the rule of the check; add --photosensitivity");
    }
}

// Video mode is rejected whatever the text is. At most seven digits keeps std::stol well within
// long, and leading zeros are accepted: "0500" reads as 500 and "0" fails the lower bound.
void check_frame_interval(const std::string& text, const std::string& mode) {
    if (mode == "video") {
        throw std::runtime_error("frame-interval-ms: for sequence and folder modes; a video's frames are timed "
                                 "by the video");
    }
    const bool digits = !text.empty() && text.size() <= 7 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stol(text) < 1 || std::stol(text) > max_frame_interval_ms) {
        throw std::runtime_error("frame-interval-ms: must be a whole number of milliseconds from 1 to " +
                                 std::to_string(max_frame_interval_ms) + ", got '" + text + "'");
    }
}

}  // namespace client
