/*
 * Checks the KEY=VALUE texts of a job's labels and turns them into a map from key to value, or
 * into the first reason one is refused. parse_labels bounds the count first, then runs parse_label
 * on each text in order and stops at the first bad text or repeated key. parse_label splits at the
 * first '=' and checks the key with is_label_key, then the value's length and bytes; reasons quote
 * the sender's text cut to 80 bytes.
 */
#include "http/job_labels.hpp"

#include <algorithm>

#include "common/display_text.hpp"
#include "store/job_row.hpp"

namespace web {

namespace {

// A text from the sender, quoted in a reason: valid UTF-8 and short.
std::string in_quotes(const std::string& text) { return "'" + shortened(valid_utf8(text), 80) + "'"; }

}  // namespace

// Empty keys and keys over 64 bytes fail before any character is looked at; uppercase letters are
// refused.
bool is_label_key(const std::string& key) {
    return !key.empty() && key.size() <= max_label_key_bytes &&
           std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
           });
}

LabelParse parse_label(const std::string& text) {
    // Only the first '=' splits, so "team=a=b" gives key "team" and value "a=b".
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return {std::nullopt, "label " + in_quotes(text) + " is not KEY=VALUE"};
    }
    std::string key = text.substr(0, equals);
    std::string value = text.substr(equals + 1);
    if (!is_label_key(key)) {
        return {std::nullopt, "label key " + in_quotes(key) + " must be 1 to " + std::to_string(max_label_key_bytes) +
                                  " characters of a-z, 0-9, '_', '.' and '-'"};
    }
    if (value.empty() || value.size() > max_label_value_bytes) {
        return {std::nullopt, "the value of label '" + key + "' must be 1 to " +
                                  std::to_string(max_label_value_bytes) + " bytes, got " +
                                  std::to_string(value.size())};
    }
    // The serialiser's replacing mode changes exactly the bytes that are not UTF-8.
    if (valid_utf8(value) != value || value.find('\0') != std::string::npos) {
        return {std::nullopt, "the value of label '" + key + "' is not valid UTF-8 text"};
    }
    return {std::make_pair(std::move(key), std::move(value)), ""};
}

LabelsParse parse_labels(const std::vector<std::string>& texts) {
    LabelsParse result;
    // The count is checked before any label is parsed, so 51 texts are refused even when each is
    // valid.
    if (texts.size() > max_labels) {
        result.problem = "at most " + std::to_string(max_labels) + " labels, got " + std::to_string(texts.size());
        return result;
    }
    for (const std::string& text : texts) {
        LabelParse one = parse_label(text);
        if (!one.label) {
            result.problem = one.problem;
            return result;
        }
        // emplace keeps the first value and reports false for a repeated key, which refuses the
        // whole list.
        if (!result.labels.emplace(one.label->first, one.label->second).second) {
            result.problem = "label key '" + one.label->first + "' is given more than once";
            return result;
        }
    }
    return result;
}

}  // namespace web
