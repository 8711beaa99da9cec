// The figures of a set of runs (model/figures.hpp) as the JSON files write them, alike in every file.
#pragma once

#include "model/figures.hpp"

#include <nlohmann/json.hpp>

namespace sweep {

// count, min_us, median_us, max_us, ci_low_us, ci_high_us and ci_coverage.
nlohmann::json summary_json(const Summary &summary);

// Each level, lowest first: median_us, runs and share.
nlohmann::json level_list_json(const Levels &found);

}  // namespace sweep
