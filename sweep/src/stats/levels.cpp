#include "stats/levels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "stats/statistics.hpp"

namespace sweep {

namespace {

// The half-open range [first, last) of positions in the sorted log figures.
struct Group {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t size() const { return last - first; }
};

// The spread of a group beside a gap, leaving out its run next to the gap when it has three runs or more, and
// its run at the far end too when it has five or more.
double spread(const std::vector<double> &logs, Group group, bool gap_above)
{
    if (group.size() >= 5) {
        ++group.first;
        --group.last;
    } else if (group.size() >= 3 && gap_above) {
        --group.last;
    } else if (group.size() >= 3) {
        ++group.first;
    }
    return logs[group.last - 1] - logs[group.first];
}

// The gap between two neighbouring groups is wider than the spread of either.
bool stands_out(const std::vector<double> &logs, Group lower, Group upper)
{
    const double gap = logs[upper.first] - logs[lower.last - 1];
    return gap > std::max(spread(logs, lower, true), spread(logs, upper, false));
}

// The groups of the sorted log figures (see the header), lowest first.
std::vector<Group> groups_of(const std::vector<double> &logs)
{
    std::vector<std::size_t> cuts;  // where a group starts, but the lowest; cut k lies between groups k and k + 1
    for (std::size_t i = 1; i < logs.size(); ++i) {
        if (logs[i] - logs[i - 1] >= std::log(min_level_step)) {
            cuts.push_back(i);
        }
    }
    const auto group = [&](std::size_t k) {
        return Group{k == 0 ? 0 : cuts[k - 1], k < cuts.size() ? cuts[k] : logs.size()};
    };
    const auto gap = [&](std::size_t k) { return logs[cuts[k]] - logs[cuts[k] - 1]; };
    for (;;) {
        std::size_t weakest = cuts.size();  // the narrowest gap that does not stand out
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            if (!stands_out(logs, group(k), group(k + 1)) && (weakest == cuts.size() || gap(k) < gap(weakest))) {
                weakest = k;
            }
        }
        if (weakest == cuts.size()) {
            break;
        }
        cuts.erase(cuts.begin() + static_cast<std::ptrdiff_t>(weakest));
    }
    std::vector<Group> groups;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        groups.push_back(group(k));
    }
    return groups;
}

std::string number_word(std::size_t n)
{
    static const char *const words[] = {"no", "one", "two", "three", "four", "five", "six"};
    return n < std::size(words) ? words[n] : std::to_string(n);
}

// Three significant digits, without an exponent: 0.213, 6.42, 587.
std::string figure(double value)
{
    const int digits = value > 0.0 ? static_cast<int>(std::floor(std::log10(value))) : 0;
    return fmt::format("{:.{}f}", value, std::clamp(2 - digits, 0, 6));
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

}  // namespace

Levels find_levels(const std::vector<double> &figures)
{
    Levels found;
    found.runs = figures.size();
    found.level_of_run.assign(figures.size(), -1);
    if (figures.size() < min_runs_for_levels) {
        found.too_few = true;
        found.robust = median_of(figures);
        return found;
    }
    std::vector<std::size_t> order(figures.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return figures[a] < figures[b]; });
    std::vector<double> logs;
    for (std::size_t run : order) {
        logs.push_back(std::log(figures[run]));
    }
    for (const Group &group : groups_of(logs)) {
        if (group.size() < 2) {
            continue;  // a stray, left at -1
        }
        std::vector<double> members;
        for (std::size_t i = group.first; i < group.last; ++i) {
            members.push_back(figures[order[i]]);
            found.level_of_run[order[i]] = static_cast<int>(found.levels.size());
        }
        found.levels.push_back({median_of(members), members.size(),
                                static_cast<double>(members.size()) / static_cast<double>(figures.size())});
    }
    for (std::size_t run = 0; run < figures.size(); ++run) {
        if (found.level_of_run[run] < 0) {
            found.strays.push_back(figures[run]);
        }
    }
    // With every run 25% or more from the next, all are strays and there is no level to take.
    found.robust = found.levels.empty() ? median_of(figures) : found.levels.front().median;
    return found;
}

std::string describe(const Levels &found)
{
    if (found.too_few) {
        return fmt::format("{} run{}, too few to tell levels ({} needed)", found.runs, found.runs == 1 ? "" : "s",
                           min_runs_for_levels);
    }
    std::vector<std::string> levels;
    for (const Level &level : found.levels) {
        levels.push_back(fmt::format("{} us x{}", figure(level.median), level.runs));
    }
    const std::string text = levels.empty() ? "no level"
                                            : fmt::format("{} level{}, {}", number_word(levels.size()),
                                                          levels.size() == 1 ? "" : "s", listed(levels));
    if (found.strays.empty()) {
        return text;
    }
    std::vector<std::string> strays;
    for (double stray : found.strays) {
        strays.push_back(figure(stray));
    }
    return fmt::format("{}, {}{} stray{} ({} us)", text, levels.empty() ? "" : "and ", strays.size(),
                       strays.size() == 1 ? "" : "s", fmt::join(strays, ", "));
}

}  // namespace sweep
