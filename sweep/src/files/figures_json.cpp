/*
 * Renames the statistics of a set of runs to JSON keys that carry their unit.
 */
#include "files/figures_json.hpp"

namespace sweep {

nlohmann::json summary_json(const Summary &s)
{
    return {{"count", s.count},      {"min_us", s.min},         {"median_us", s.median},       {"max_us", s.max},
            {"ci_low_us", s.ci_low}, {"ci_high_us", s.ci_high}, {"ci_coverage", s.ci_coverage}};
}

nlohmann::json level_list_json(const Levels &found)
{
    // Starts as an array so that no levels give [] and not null; the order of found.levels is
    // kept.
    nlohmann::json levels = nlohmann::json::array();
    for (const Level &level : found.levels) {
        levels.push_back({{"median_us", level.median}, {"runs", level.runs}, {"share", level.share}});
    }
    return levels;
}

}  // namespace sweep
