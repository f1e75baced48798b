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
    std::shared_ptr<const cxxopts::Value> operator()(double FlashParams::*) const {
        return cxxopts::value<double>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(int64_t FlashParams::*) const {
        return cxxopts::value<int64_t>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(int32_t FlashParams::*) const {
        return cxxopts::value<int32_t>();
    }
    std::shared_ptr<const cxxopts::Value> operator()(bool FlashParams::*) const {
        return cxxopts::value<bool>();
    }
    template <typename Other>
    std::shared_ptr<const cxxopts::Value> operator()(Other) const {
        throw std::logic_error("parameter type without a command-line form");
    }
};

struct StoreOption {
    FlashParams& params;
    const cxxopts::OptionValue& value;

    void operator()(double FlashParams::*m) const { params.*m = value.as<double>(); }
    void operator()(int64_t FlashParams::*m) const { params.*m = value.as<int64_t>(); }
    void operator()(int32_t FlashParams::*m) const { params.*m = value.as<int32_t>(); }
    void operator()(bool FlashParams::*m) const { params.*m = value.as<bool>(); }
    template <typename Other>
    void operator()(Other) const {
        throw std::logic_error("parameter type without a command-line form");
    }
};

}  // namespace

void declare_param_options(cxxopts::Options& options) {
    for (const ParamRow& row : param_table()) {
        if (row.has_option()) {
            options.add_option(help_group_name(row.group), "", row.option, row.help,
                               std::visit(OptionValue{}, row.member), "");
        }
    }
}

void apply_cli_overrides(FlashParams& params, const cxxopts::ParseResult& result) {
    for (const ParamRow& row : param_table()) {
        if (row.has_option() && result.count(row.option) > 0) {
            std::visit(StoreOption{params, result[row.option]}, row.member);
        }
    }
}

}  // namespace app
