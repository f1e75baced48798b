#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "flash/flash_params.hpp"

namespace app {

// Which part of the record a row belongs to; decides its help group and how strictly its
// configuration value is checked.
enum class ParamGroup {
    Threshold,      // lenient: a wrongly typed value is ignored
    Metadata,       // step metadata and time fields: a wrongly typed value is a configuration error
    IO,             // similarity-pass settings
    Compatibility,  // rules that reproduce documents made before a rule changed (strict)
    FullFrame,      // the full-frame flash detector's switch and tuning; lenient like the thresholds
    MovingFlash,    // the moving-content flash detector's switch and tuning; lenient like the thresholds
    Photosensitivity,  // the photosensitivity check's visual field; lenient like the thresholds
};

using flash::FlashParams;

// The field of a stage's parameters that a row sets.
template <typename T>
using FieldRef = T& (*)(FlashParams&);

// `field_of<&FlashParams::stage, &Stage::field>` reaches one field of one stage's struct.
template <auto Stage, auto Field>
auto& field_of(FlashParams& params) {
    return (params.*Stage).*Field;
}

// The alternative is the field's value type.
using ParamMember = std::variant<FieldRef<double>, FieldRef<float>, FieldRef<int64_t>, FieldRef<int32_t>,
                                 FieldRef<bool>, FieldRef<std::string>, FieldRef<std::vector<int64_t>>,
                                 FieldRef<std::vector<flash::VideoSimRatioStage>>>;

// One field of FlashParams: its JSON key, its command-line option (empty when it has none),
// the option's help text, its group and the field itself. The configuration reader, the
// option declaration, the command-line overrides and the help text are all driven by it.
struct ParamRow {
    const char* key;
    const char* option;
    const char* help;
    ParamGroup group;
    ParamMember member;

    bool has_option() const { return option[0] != '\0'; }
};

// All 88 fields: segmentation and the stages' thresholds, the full-frame flash detector,
// the moving-content flash detector, the step metadata, the pass, the compatibility rules, the photosensitivity check.
const std::vector<ParamRow>& param_table();

// "double", "float", "int64", "int32", "bool", "string", "int64 list", "stage list".
const char* value_type_name(const ParamRow& row);

// Help group title of the row's option: "Thresholds (optional)", "Full-frame flashes
// (optional)", "Flashes in moving content (optional)", "I/O (optional)", "Compatibility (optional)" or "Photosensitivity
// (optional)".
const char* help_group_name(ParamGroup group);

}  // namespace app
