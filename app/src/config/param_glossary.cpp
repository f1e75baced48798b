#include "config/param_glossary.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "config/param_meanings.hpp"

namespace app {

namespace {

const char* const kBegin =
    "<!-- param-glossary: begin. Made from the parameter table by "
    "`build/tools/param-glossary --update README.md`; do not edit by hand. -->\n";
const char* const kEnd = "<!-- param-glossary: end -->\n";

template <typename T>
std::string number_text(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if constexpr (std::is_floating_point_v<T>) {
        // A floating default reads as one even when it is whole: 20.0, not 20.
        if (text.find_first_of(".eEn") == std::string::npos) {
            text += ".0";
        }
    }
    return text;
}

std::string value_text(bool value) { return value ? "true" : "false"; }
std::string value_text(double value) { return number_text(value); }
std::string value_text(float value) { return number_text(value); }
std::string value_text(int64_t value) { return number_text(value); }
std::string value_text(int32_t value) { return number_text(value); }
std::string value_text(const std::string& value) { return "\"" + value + "\""; }
std::string value_text(const flash::VideoSimRatioStage& stage) {
    return "[" + number_text(stage.count) + ", " + number_text(stage.ratio) + "]";
}

template <typename T>
std::string value_text(const std::vector<T>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i > 0 ? ", " : "") + value_text(values[i]);
    }
    return text + "]";
}

// A table cell: a "|" would end the cell early.
std::string cell(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Where the glossary section of `document` begins, and its length.
std::pair<std::size_t, std::size_t> section_of(const std::string& document) {
    const std::size_t begin = document.find(kBegin);
    const std::size_t end = begin == std::string::npos ? begin : document.find(kEnd, begin);
    if (end == std::string::npos) {
        throw std::invalid_argument("no glossary section: a begin marker line followed by an end marker line");
    }
    return {begin, end + std::string(kEnd).size() - begin};
}

std::map<std::string, const ParamMeaning*> meanings_by_key() {
    std::map<std::string, const ParamMeaning*> by_key;
    for (const ParamMeaning& meaning : param_meanings()) {
        if (!by_key.emplace(meaning.key, &meaning).second) {
            throw std::logic_error(std::string("the glossary explains ") + meaning.key + " twice");
        }
    }
    return by_key;
}

}  // namespace

std::string default_text(const ParamRow& row) {
    FlashParams defaults;
    return std::visit([&](auto field) { return value_text(field(defaults)); }, row.member);
}

std::string param_glossary() {
    std::map<std::string, const ParamMeaning*> meanings = meanings_by_key();
    std::string text = kBegin;
    text += "| Key | Option | Unit | Default | Meaning |\n|---|---|---|---|---|\n";
    for (const ParamRow& row : param_table()) {
        const auto found = meanings.find(row.key);
        if (found == meanings.end()) {
            throw std::logic_error(std::string("the glossary does not explain ") + row.key +
                                   ": add it to app/src/config/param_meanings.cpp");
        }
        const ParamMeaning& meaning = *found->second;
        meanings.erase(found);
        const std::string option = row.has_option() ? std::string("`--") + row.option + "`" : "(file only)";
        text += "| `" + std::string(row.key) + "` | " + option + " | " + cell(meaning.unit) + " | " +
                cell(default_text(row)) + " | " + cell(meaning.meaning) + " |\n";
    }
    if (!meanings.empty()) {
        throw std::logic_error("the glossary explains " + meanings.begin()->first +
                               ", which is not a key of the parameter table");
    }
    return text + kEnd;
}

std::string param_glossary_section(const std::string& document) {
    const auto [begin, size] = section_of(document);
    return document.substr(begin, size);
}

std::string with_param_glossary(const std::string& document) {
    const auto [begin, size] = section_of(document);
    std::string updated = document;
    return updated.replace(begin, size, param_glossary());
}

}  // namespace app
