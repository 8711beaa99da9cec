/*
 * Converts settings between their C++ values and the JSON that records them, where an unset
 * optional is written as "auto" and read back as unset.
 */
#include "files/settings_json.hpp"

#include "files/json_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace sweep {

nlohmann::json timeout_json(const std::optional<std::chrono::milliseconds> &option)
{
    if (!option) {
        return "auto";
    }
    return std::chrono::duration<double>(*option).count();
}

std::optional<std::chrono::milliseconds> timeout_from_json(const nlohmann::json &value)
{
    if (value.is_string()) {
        return std::nullopt;
    }
    // Rounded, not truncated: 1.005 times 1000 comes out just under 1005 in a double, and
    // truncation would lose a millisecond.
    return std::chrono::milliseconds(std::llround(value.get<double>() * 1000.0));
}

nlohmann::json count_or_auto_json(const std::optional<std::int64_t> &count)
{
    return count ? nlohmann::json(*count) : nlohmann::json("auto");
}

std::optional<std::int64_t> count_or_auto_from_json(const nlohmann::json &value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<std::int64_t>();
}

long long recorded_whole(const nlohmann::json &value, const std::string &where)
{
    // An unsigned value is compared with the signed maximum before it is converted: 2^63 - 1
    // passes, while 2^63 would otherwise wrap to a negative number.
    if (value.is_number_integer() &&
        (!value.is_number_unsigned() || value.get<std::uint64_t>() <= std::numeric_limits<long long>::max())) {
        return value.get<long long>();
    }
    throw std::invalid_argument(fmt::format("{}: '{}' is not a whole number", where, json_text(value)));
}

std::string recorded_text(const nlohmann::json &value)
{
    return value.is_string() ? value.get<std::string>() : json_text(value);
}

}  // namespace sweep
