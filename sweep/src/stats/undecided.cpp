/*
 * Explains in one sentence why sizes were left unclear. Each unclear record's pairs are split into
 * a base and a new series, both are searched for levels, and the base series alone is measured for
 * spread. What is gathered over the records then becomes the clauses of the sentence, and the same
 * numbers choose the advice at its end.
 */
#include "stats/undecided.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/units.hpp"
#include "stats/levels.hpp"

namespace sweep {

double spread_within_levels(const std::vector<double> &figures)
{
    if (figures.size() < 2) {
        return 0.0;
    }
    const Levels found = find_levels(figures);
    std::vector<double> distances;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        // Strays carry a negative level, which must not become an index. The absolute log puts a
        // figure at twice its median as far off as one at half of it.
        if (const int level = found.level_of_run[i]; level >= 0) {
            distances.push_back(std::abs(std::log(figures[i] / found.levels[static_cast<std::size_t>(level)].median)));
        }
    }
    if (distances.size() < 2) {
        // No level found (too few runs, or every run a stray): the spread of them all about their median.
        const double middle = median_of(figures);
        // One figure may have found a level; its distance is dropped here, or it would be counted
        // twice.
        distances.clear();
        for (double figure : figures) {
            distances.push_back(std::abs(std::log(figure / middle)));
        }
    }
    // Back from logs to a fraction: a median distance of 0.0488 gives 0.05, that is 5%.
    return std::expm1(median_of(distances));
}

std::string why_undecided(const std::vector<AbSizeRecord> &records, const MachineState &machine, bool budget_reached)
{
    std::size_t unclear = 0;
    std::vector<std::string> with_levels;
    double widest = 0.0;
    std::string widest_size;
    double threshold = 0.05;
    for (const AbSizeRecord &record : records) {
        if (record.comparison.verdict != Change::unclear) {
            continue;
        }
        ++unclear;
        threshold = record.threshold;
        std::vector<double> base;
        std::vector<double> now;
        for (const Pair &pair : record.pairs) {
            base.push_back(pair.base);
            now.push_back(pair.now);
        }
        if (flips(find_levels(base)) || flips(find_levels(now))) {
            with_levels.push_back(format_size(record.size));
        }
        // The first unclear size is taken even at a spread of 0, so that a size is named; a tie
        // keeps the earlier one.
        if (const double spread = spread_within_levels(base); widest_size.empty() || spread > widest) {
            widest = spread;
            widest_size = format_size(record.size);
        }
    }
    std::vector<std::string> parts;
    // Loaded means a load above half the CPUs: 12.4 on 15 CPUs passes 7.5. An unknown load or CPU
    // count does not count as loaded.
    const bool loaded = machine.load_1min >= 0.0 && machine.cpus > 0 && machine.load_1min > 0.5 * machine.cpus;
    if (machine.load_1min >= 0.0) {
        parts.push_back(machine.cpus > 0 ? fmt::format("load {:.1f} on {} CPUs", machine.load_1min, machine.cpus)
                                         : fmt::format("load {:.1f}", machine.load_1min));
    }
    if (!with_levels.empty()) {
        const std::size_t shown = std::min<std::size_t>(with_levels.size(), 4);
        parts.push_back(
            fmt::format("the runs met levels at {} of them ({}{})", with_levels.size(),
                        fmt::join(with_levels.begin(), with_levels.begin() + static_cast<std::ptrdiff_t>(shown), ", "),
                        with_levels.size() > shown ? ", ..." : ""));
    } else {
        parts.push_back("the runs met one level");
    }
    if (!widest_size.empty()) {
        parts.push_back(fmt::format("the base's own spread within a level up to {:.1f}% ({}) against the {:.1f}% band",
                                    100.0 * widest, widest_size, 100.0 * threshold));
    }
    std::vector<std::string> help;
    if (loaded) {
        help.push_back("a quieter machine");
    }
    help.push_back(budget_reached ? "a longer --time-budget or fewer --sizes" : "a larger --max-repeats");
    // With a 5% band, a base spread above 2.5% brings this advice.
    if (widest > threshold / 2.0) {
        help.push_back("a wider --threshold");
    }
    return fmt::format("{} of {} size{} unclear: {}; what would help: {}", unclear, records.size(),
                       records.size() == 1 ? "" : "s", fmt::join(parts, "; "), fmt::join(help, ", "));
}

}  // namespace sweep
