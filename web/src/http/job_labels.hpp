#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web {

// Labels a submitter puts on a job, as the text KEY=VALUE (one "label" part each): a key
// of 1 to 64 of a-z, 0-9, '_', '.' and '-', and a value of 1 to 200 bytes of valid UTF-8
// (without NUL, which no database text holds). The value may hold '=' and spaces.
constexpr std::size_t max_label_key_bytes = 64;
constexpr std::size_t max_label_value_bytes = 200;
constexpr std::size_t max_labels = 50;

struct LabelParse {
    std::optional<std::pair<std::string, std::string>> label;
    std::string problem;  // why the text is no label, when it is none
};

// One label from its text.
LabelParse parse_label(const std::string& text);

// Whether `key` is a label key (for a key given alone, as the overview's grouping is).
bool is_label_key(const std::string& key);

// The labels of the texts, or the reason they are refused: a bad label, a key given twice,
// more than `max_labels`.
struct LabelsParse {
    std::map<std::string, std::string> labels;
    std::optional<std::string> problem;
};
LabelsParse parse_labels(const std::vector<std::string>& texts);

}  // namespace web
