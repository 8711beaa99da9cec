// The settings the measuring verbs share, as their files record them in "options" and as a resume reads them back:
// one writer and one reader of each, so that run, ab and matrix record a setting alike.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>

namespace sweep {

// --timeout: its seconds (0: none), or "auto" for the default limit (runner/run_limit.hpp).
nlohmann::json timeout_json(const std::optional<std::chrono::milliseconds> &option);
std::optional<std::chrono::milliseconds> timeout_from_json(const nlohmann::json &value);

// A count the tool chooses when it is not given (--loop, --skip): the count, or "auto".
nlohmann::json count_or_auto_json(const std::optional<std::int64_t> &count);
// And read back: the number, nullopt for anything else ("auto"). Throws the JSON library's exception for a number
// that is not a whole one.
std::optional<std::int64_t> count_or_auto_from_json(const nlohmann::json &value);

}  // namespace sweep
