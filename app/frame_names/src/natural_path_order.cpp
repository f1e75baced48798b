#include "frame_names/natural_path_order.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace frame_names {

namespace {

std::vector<std::string> split_fields(const std::string& stem) {
    std::vector<std::string> fields(1);
    for (const char c : stem) {
        if (c == '_') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool all_digits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fields fall into classes that are ordered among themselves first. Numbers compared as
// numbers and other fields compared as bytes cannot share one scale without cycles
// (9 < 10 as numbers, "10" < "1a" and "1a" < "9" as bytes), and std::sort misbehaves on a
// cyclic order. The classes keep the byte order wherever it does not contradict the
// numbers: an empty field first, then fields whose first byte sorts before '0', then
// numbers, then digit runs too long for int64, then everything else.
enum class FieldClass { Empty, BeforeDigits, Number, HugeNumber, Other };

struct FieldKey {
    FieldClass cls = FieldClass::Empty;
    int64_t number = 0;
};

FieldKey key_of(const std::string& s) {
    if (s.empty()) {
        return {FieldClass::Empty, 0};
    }
    if (all_digits(s)) {
        int64_t v = 0;
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc() && ptr == s.data() + s.size()) {
            return {FieldClass::Number, v};
        }
        return {FieldClass::HugeNumber, 0};
    }
    if (static_cast<unsigned char>(s.front()) < '0') {
        return {FieldClass::BeforeDigits, 0};
    }
    return {FieldClass::Other, 0};
}

// <0, 0, >0 like strcmp. std::string compares its bytes as unsigned char.
int compare_fields(const std::string& a, const std::string& b) {
    const FieldKey ka = key_of(a);
    const FieldKey kb = key_of(b);
    if (ka.cls != kb.cls) {
        return ka.cls < kb.cls ? -1 : 1;
    }
    if (ka.cls == FieldClass::Number) {
        return ka.number < kb.number ? -1 : (ka.number > kb.number ? 1 : 0);
    }
    return a.compare(b);
}

}  // namespace

bool natural_path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::vector<std::string> fa = split_fields(a.stem().string());
    const std::vector<std::string> fb = split_fields(b.stem().string());
    const std::string empty;
    const std::size_t n = std::max(fa.size(), fb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int c = compare_fields(i < fa.size() ? fa[i] : empty, i < fb.size() ? fb[i] : empty);
        if (c != 0) {
            return c < 0;
        }
    }
    return a.filename().string() < b.filename().string();
}

}  // namespace frame_names
