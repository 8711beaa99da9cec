#include "files/settings_json.hpp"

#include <cmath>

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

}  // namespace sweep
