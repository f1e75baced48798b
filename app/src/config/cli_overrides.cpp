/*
 * Connects the parameter table to cxxopts. declare_param_options registers an option for each
 * table row that has one, and apply_cli_overrides writes the parsed values back into a
 * FlashParams. Both visit a row's member variant with a visitor whose overloads cover double,
 * int64_t, int32_t, bool and string fields; any other field type throws std::logic_error. Options
 * must be declared before parsing, and the overrides are applied after parsing, on top of whatever
 * the params already hold.
 */
#include "config/cli_overrides.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "config/param_table.hpp"

namespace app {

namespace {

using flash::FlashParams;

// The cxxopts value of a field type; rows of other types have no option.
struct OptionValue {
    std::shared_ptr<const cxxopts::Value> operator()(FieldRef<double>) const {
        return cxxopts::value<double>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(FieldRef<int64_t>) const {
        return cxxopts::value<int64_t>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(FieldRef<int32_t>) const {
        return cxxopts::value<int32_t>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(FieldRef<bool>) const {
        return cxxopts::value<bool>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(FieldRef<std::string>) const {
        return cxxopts::value<std::string>();
    }
    template <typename Other>
    std::shared_ptr<const cxxopts::Value> operator()(Other) const {
        // This is reached only when a row that has an option holds a field of another type.
        throw std::logic_error("parameter type without a command-line form");
    }
};

struct StoreOption {
    FlashParams& params;
    // Both references are used only during one std::visit call.
    const cxxopts::OptionValue& value;

    void operator()(FieldRef<double> field) const { field(params) = value.as<double>(); }
    void operator()(FieldRef<int64_t> field) const { field(params) = value.as<int64_t>(); }
    void operator()(FieldRef<int32_t> field) const { field(params) = value.as<int32_t>(); }
    void operator()(FieldRef<bool> field) const { field(params) = value.as<bool>(); }
    void operator()(FieldRef<std::string> field) const { field(params) = value.as<std::string>(); }
    template <typename Other>
    void operator()(Other) const {
        throw std::logic_error("parameter type without a command-line form");
    }
};

}  // namespace

void declare_param_options(cxxopts::Options& options) {
    for (const ParamRow& row : param_table()) {
        if (row.has_option()) {
            // The two empty strings leave the option without a short name and without argument
            // help text.
            options.add_option(help_group_name(row.group), "", row.option, row.help,
                               std::visit(OptionValue{}, row.member), "");
        }
    }
}

void apply_cli_overrides(FlashParams& params, const cxxopts::ParseResult& result) {
    for (const ParamRow& row : param_table()) {
        // Only options given on the command line overwrite a field; every other field keeps the
        // value params already had.
        if (row.has_option() && result.count(row.option) > 0) {
            // The parsed value is read as the field's own type and stored through the field
            // accessor.
            std::visit(StoreOption{params, result[row.option]}, row.member);
        }
    }
}

}  // namespace app
