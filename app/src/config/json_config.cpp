/*
 * Copies the values of a parsed JSON object into FlashParams, driven by param_table(): each row
 * pairs a key with a field reference held in a variant, and std::visit picks the ApplyValue
 * overload for that field's type. The table is walked three times, so metadata and I/O keys are
 * set first and the stage list last, wherever the keys sit in the document. Each overload decides
 * whether a value is skipped, narrowed, truncated or rejected with ConfigError; a throw stops the
 * walk with earlier fields already written.
 */
#include "config/json_config.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "config/config_error.hpp"
#include "config/param_table.hpp"

namespace app {

namespace {

using nlohmann::json;
using flash::FlashParams;

// An integer JSON number (signed or unsigned) that fits in int64.
std::optional<int64_t> json_int64(const json& v) {
    // A non-negative integer is held as unsigned; one above INT64_MAX, such as
    // 9223372036854775808, is refused instead of wrapping to a negative value.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) {
        return v.get<int64_t>();
    }
    return std::nullopt;
}

// Any JSON number, a floating one truncated toward zero; nullopt when it does not fit in
// int64 or is not a number.
std::optional<int64_t> json_truncated_int64(const json& v) {
    // Integers skip the conversion to double, which would round values above 2^53.
    if (v.is_number_integer()) {
        return json_int64(v);
    }
    if (!v.is_number_float()) {
        return std::nullopt;
    }
    // Truncation toward zero: 2.9 gives 2 and -2.9 gives -2. The negated range test also refuses
    // NaN, for which both comparisons are false.
    const double t = std::trunc(v.get<double>());
    // 2^63 is exact in double; [-2^63, 2^63) is the int64 range.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(t);
}

// Time values must be numbers that still fit after truncation; unlike thresholds they are never
// skipped. `what` names the key or the element, such as blurred_image_time_list[2].
int64_t required_time(const json& v, const std::string& what) {
    if (!v.is_number()) {
        throw ConfigError(what + " must be a JSON number");
    }
    const std::optional<int64_t> t = json_truncated_int64(v);
    if (!t) {
        throw ConfigError(what + " is out of the int64 range");
    }
    return *t;
}

struct ApplyValue {
    FlashParams& params;
    const json& value;
    const ParamRow& row;

    void operator()(FieldRef<double> field) const {
        if (value.is_number()) {
            field(params) = value.get<double>();
        }
    }

    void operator()(FieldRef<float> field) const {
        if (!value.is_number()) {
            return;
        }
        const double d = value.get<double>();
        // A finite value beyond the float range has no float to narrow to: ignored.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
            return;
        }
        field(params) = static_cast<float>(d);
    }

    void operator()(FieldRef<int64_t> field) const {
        // Metadata times take any number, so 1500.7 is stored as 1500, and throw on anything else;
        // other int64 fields take only integers and skip 1500.7.
        if (row.group == ParamGroup::Metadata) {
            field(params) = required_time(value, row.key);
            return;
        }
        if (const std::optional<int64_t> v = json_int64(value)) {
            field(params) = *v;
        }
    }

    void operator()(FieldRef<int32_t> field) const {
        // Floating values, and integers outside int32 such as 3000000000, are skipped.
        const std::optional<int64_t> v = json_int64(value);
        if (v && *v >= std::numeric_limits<int32_t>::min() &&
            *v <= std::numeric_limits<int32_t>::max()) {
            field(params) = static_cast<int32_t>(*v);
        }
    }

    void operator()(FieldRef<bool> field) const {
        if (!value.is_boolean()) {
            throw ConfigError(std::string(row.key) + " must be a JSON boolean");
        }
        field(params) = value.get<bool>();
    }

    void operator()(FieldRef<std::string> field) const {
        if (!value.is_string()) {
            throw ConfigError(std::string(row.key) + " must be a JSON string");
        }
        field(params) = value.get<std::string>();
    }

    void operator()(FieldRef<std::vector<int64_t>> field) const {
        if (!value.is_array()) {
            return;
        }
        std::vector<int64_t>& list = field(params);
        // The list is cleared first, so the file's list replaces the default instead of extending
        // it; an element that fails throws with the list only partly rebuilt.
        list.clear();
        for (std::size_t i = 0; i < value.size(); ++i) {
            list.push_back(required_time(value[i], std::string(row.key) + "[" +
                                                       std::to_string(i) + "]"));
        }
    }

    void operator()(FieldRef<std::vector<flash::VideoSimRatioStage>> field) const {
        if (!value.is_array()) {
            return;
        }
        std::vector<flash::VideoSimRatioStage>& stages = field(params);
        // Malformed stages are skipped one by one: [[30, 0.5], [10], ["x", 0.2]] yields only the
        // stage {30, 0.5}; elements after the second are ignored.
        stages.clear();
        for (const json& stage : value) {
            if (!stage.is_array() || stage.size() < 2 || !stage[1].is_number()) {
                continue;
            }
            const std::optional<int64_t> count = json_int64(stage[0]);
            if (!count || *count < std::numeric_limits<int32_t>::min() ||
                *count > std::numeric_limits<int32_t>::max()) {
                continue;
            }
            stages.push_back({static_cast<int32_t>(*count), stage[1].get<double>()});
        }
    }
};

bool is_stage_list(const ParamRow& row) {
    return std::holds_alternative<FieldRef<std::vector<flash::VideoSimRatioStage>>>(row.member);
}

enum class Pass { MetadataAndIO, Thresholds, Stages };

bool in_pass(const ParamRow& row, Pass pass) {
    switch (pass) {
        // The first pass takes every group except the three threshold groups, so a row of any
        // other group is applied before the thresholds.
        case Pass::MetadataAndIO:
            return row.group != ParamGroup::Threshold && row.group != ParamGroup::FullFrame &&
                   row.group != ParamGroup::MovingFlash;
        case Pass::Thresholds:
            return (row.group == ParamGroup::Threshold || row.group == ParamGroup::FullFrame ||
                    row.group == ParamGroup::MovingFlash) &&
                   !is_stage_list(row);
        case Pass::Stages:
            return is_stage_list(row);
    }
    // Reached only for a Pass value outside the enumerators.
    return false;
}

}  // namespace

void apply_json_config(FlashParams& params, const json& document) {
    // A top-level array or number is not an error; nothing is applied.
    if (!document.is_object()) {
        return;
    }
    for (const Pass pass : {Pass::MetadataAndIO, Pass::Thresholds, Pass::Stages}) {
        for (const ParamRow& row : param_table()) {
            if (!in_pass(row, pass)) {
                continue;
            }
            // Keys must match a row's key exactly; document keys that no row names are ignored.
            const auto it = document.find(row.key);
            if (it == document.end()) {
                continue;
            }
            std::visit(ApplyValue{params, *it, row}, row.member);
        }
    }
}

}  // namespace app
