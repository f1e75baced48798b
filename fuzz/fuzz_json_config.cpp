// Configuration documents through apply_json_config: never crashes; every field either
// keeps its default or holds exactly what its key's rules allow; the only errors are the
// wrongly typed metadata values that the configuration rules call errors.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config_error.hpp"
#include "config/json_config.hpp"
#include "config/param_table.hpp"

namespace {

using nlohmann::json;
using flash::FlashParams;

[[noreturn]] void fail(const std::string& what, const json& doc) {
    std::cerr << "property violated: " << what << "\ndocument: " << doc.dump().substr(0, 2000) << "\n";
    std::abort();
}

// Floats give nothing. Unsigned values are tested first, since values above INT64_MAX, such as
// 2^63, would not fit.
std::optional<int64_t> integer_value(const json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

// A time value (integer, or floating truncated toward zero) that fits in int64.
std::optional<int64_t> time_value(const json& v) {
    // Integers go through integer_value, so an unsigned value past INT64_MAX is not a time.
    if (v.is_number_integer()) return integer_value(v);
    if (!v.is_number_float()) return std::nullopt;
    const double t = std::trunc(v.get<double>());
    // Truncated toward zero (−2.7 becomes −2). The range is −2^63 inclusive to 2^63 exclusive, and
    // the negated form also refuses NaN.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(t);
}

// True when the rules make this key's value a configuration error.
bool is_error_value(const app::ParamRow& row, const json& v) {
    // Strings and bools are errors when mistyped under any key; int64 keys only in the Metadata
    // group; lists only when an element is not a time.
    return std::visit(
        [&](auto member) -> bool {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, app::FieldRef<std::string>>) {
                return !v.is_string();
            } else if constexpr (std::is_same_v<M, app::FieldRef<bool>>) {
                return !v.is_boolean();
            } else if constexpr (std::is_same_v<M, app::FieldRef<int64_t>>) {
                // A time that does not fit in int64 is reported too.
                return row.group == app::ParamGroup::Metadata && !time_value(v);
            } else if constexpr (std::is_same_v<M, app::FieldRef<std::vector<int64_t>>>) {
                // A list key holding a non-array is not an error; the field keeps its default.
                if (!v.is_array()) return false;
                for (const json& e : v) {
                    if (!time_value(e)) return true;
                }
                return false;
            } else {
                return false;
            }
        },
        row.member);
}

// got and def are copies, and each FieldRef reads the same member from either one.
void check_field(const app::ParamRow& row, FlashParams got, FlashParams def, const json* v, const json& doc) {
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            const auto& value = member(got);
            if constexpr (std::is_same_v<M, app::FieldRef<double>>) {
                // Any JSON number is taken as a double; otherwise the default stays.
                const double want = v && v->is_number() ? v->get<double>() : member(def);
                if (!(value == want)) fail(std::string(row.key) + " double", doc);
            } else if constexpr (std::is_same_v<M, app::FieldRef<float>>) {
                float want = member(def);
                if (v && v->is_number()) {
                    const double d = v->get<double>();
                    // A finite value beyond FLT_MAX keeps the default. Example: 1e39 leaves the
                    // field unchanged, while 1e30 is stored as a float.
                    if (!(std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))) {
                        want = static_cast<float>(d);
                    }
                }
                if (!(value == want)) fail(std::string(row.key) + " float", doc);
            } else if constexpr (std::is_same_v<M, app::FieldRef<int64_t>>) {
                // Metadata int64 fields accept times, so floats are truncated; other int64 fields
                // accept integers only. Missing or unfitting values keep the default.
                const std::optional<int64_t> n =
                    !v ? std::nullopt
                       : (row.group == app::ParamGroup::Metadata ? time_value(*v) : integer_value(*v));
                if (value != (n ? *n : member(def))) fail(std::string(row.key) + " int64", doc);
            } else if constexpr (std::is_same_v<M, app::FieldRef<int32_t>>) {
                const std::optional<int64_t> n = v ? integer_value(*v) : std::nullopt;
                // Only integers within int32 are taken: 2147483648 keeps the default.
                const bool fits = n && *n >= INT32_MIN && *n <= INT32_MAX;
                if (value != (fits ? static_cast<int32_t>(*n) : member(def))) {
                    fail(std::string(row.key) + " int32", doc);
                }
            } else if constexpr (std::is_same_v<M, app::FieldRef<bool>>) {
                // A mistyped bool or string made an error expected and ended the run before this
                // point, so get cannot throw here.
                if (value != (v ? v->get<bool>() : member(def))) fail(std::string(row.key) + " bool", doc);
            } else if constexpr (std::is_same_v<M, app::FieldRef<std::string>>) {
                if (value != (v ? v->get<std::string>() : member(def))) {
                    fail(std::string(row.key) + " string", doc);
                }
            } else if constexpr (std::is_same_v<M, app::FieldRef<std::vector<int64_t>>>) {
                std::vector<int64_t> want = member(def);
                if (v && v->is_array()) {
                    want.clear();
                    // Dereferencing is sound for the same reason: an element that is not a time
                    // made the document an error.
                    for (const json& e : *v) want.push_back(*time_value(e));
                }
                if (value != want) fail(std::string(row.key) + " list", doc);
            } else {
                // The remaining alternative is the stage list. Entries that are not arrays of two
                // or more with an int32 first and a number second are skipped: [[3, 0.5], [1e10,
                // 1], "x"] keeps only {3, 0.5}.
                std::vector<flash::VideoSimRatioStage> want = member(def);
                if (v && v->is_array()) {
                    want.clear();
                    for (const json& s : *v) {
                        if (!s.is_array() || s.size() < 2 || !s[1].is_number()) continue;
                        const std::optional<int64_t> c = integer_value(s[0]);
                        if (!c || *c < INT32_MIN || *c > INT32_MAX) continue;
                        want.push_back({static_cast<int32_t>(*c), s[1].get<double>()});
                    }
                }
                if (!(value == want)) fail(std::string(row.key) + " stages", doc);
            }
        },
        row.member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text that is not JSON is discarded without an exception, and the input is ignored.
    const json doc = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        return 0;
    }
    const FlashParams defaults;
    FlashParams params;
    bool error_expected = false;
    // A document that is not an object gives no keys, so no error is expected and every field must
    // keep its default.
    if (doc.is_object()) {
        for (const app::ParamRow& row : app::param_table()) {
            const auto it = doc.find(row.key);
            // One mistyped key is enough to make the whole document an error.
            error_expected = error_expected || (it != doc.end() && is_error_value(row, *it));
        }
    }
    try {
        app::apply_json_config(params, doc);
    } catch (const app::ConfigError&) {
        if (!error_expected) fail("configuration error without a wrongly typed metadata value", doc);
        return 0;
    }
    if (error_expected) fail("wrongly typed metadata value accepted", doc);
    for (const app::ParamRow& row : app::param_table()) {
        const json* value = nullptr;
        if (doc.is_object()) {
            const auto it = doc.find(row.key);
            value = it == doc.end() ? nullptr : &*it;
        }
        check_field(row, params, defaults, value, doc);
    }
    return 0;
}
