/*
 * Orders paths by the fields of their stems, split at underscores: two all-digit fields compare as
 * numbers and any other pair compares as text. Full filenames settle any tie that remains.
 */
#include "app/natural_path_order.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

namespace {

// Every underscore starts a new field, so "a__b" gives {"a", "", "b"}, and an empty stem gives a
// single empty field.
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

std::optional<int64_t> to_int64(const std::string& s) {
    int64_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Out-of-range values fail here as well, so an all-digit field too long for int64 falls back
    // to text comparison.
    if (ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// <0, 0, >0 like strcmp. std::string compares its bytes as unsigned char.
int compare_fields(const std::string& a, const std::string& b) {
    // Numeric comparison puts "9" before "10", where text comparison would put "10" first because
    // '1' < '9'.
    if (all_digits(a) && all_digits(b)) {
        const std::optional<int64_t> x = to_int64(a);
        const std::optional<int64_t> y = to_int64(b);
        if (x && y) {
            return *x < *y ? -1 : (*x > *y ? 1 : 0);
        }
    }
    return a.compare(b);
}

}  // namespace

bool natural_path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::vector<std::string> fa = split_fields(a.stem().string());
    const std::vector<std::string> fb = split_fields(b.stem().string());
    const std::string empty;
    const std::size_t n = std::max(fa.size(), fb.size());
    // A stem with fewer fields is padded with empty fields. "a" against "a_1" compares "" with
    // "1", which is text comparison because "" is not all digits, so "a" comes first.
    for (std::size_t i = 0; i < n; ++i) {
        const int c = compare_fields(i < fa.size() ? fa[i] : empty, i < fb.size() ? fb[i] : empty);
        if (c != 0) {
            return c < 0;
        }
    }
    // Stems that are equal field by field still need an order: "frame_007.png" and "frame_7.png"
    // tie as numbers, and '0' < '7' in the filename puts the first one first.
    return a.filename().string() < b.filename().string();
}

}  // namespace app
