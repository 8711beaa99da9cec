#include "stats/sweep_verdicts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/units.hpp"
#include "stats/levels.hpp"

namespace sweep {
namespace {

// The sweep's size, found by binary search (a sweep's sizes are in order), so that a comparison of files with many
// sizes stays near-linear.
const ComparedSize *size_in(const ComparedSweep &sweep, std::int64_t size)
{
    const auto at =
        std::lower_bound(sweep.sizes.begin(), sweep.sizes.end(), size,
                         [](const ComparedSize &saved, std::int64_t wanted) { return saved.size < wanted; });
    return at != sweep.sizes.end() && at->size == size ? &*at : nullptr;
}

// Each sweep's runs at `size`: its runs when the file has them, else its median alone (enough to stand for the
// sweep when there are several a side, and seen as too few runs when there is one).
std::vector<std::vector<double>> runs_at(const std::vector<ComparedSweep> &sweeps, std::int64_t size)
{
    std::vector<std::vector<double>> runs;
    for (const ComparedSweep &sweep : sweeps) {
        if (const ComparedSize *saved = size_in(sweep, size)) {
            runs.push_back(sweep.has_runs ? saved->runs : std::vector<double>{saved->summary.median});
        }
    }
    return runs;
}

double median_of_medians(const std::vector<std::vector<double>> &sweeps)
{
    std::vector<double> medians;
    for (const std::vector<double> &runs : sweeps) {
        medians.push_back(median_of(runs));
    }
    return median_of(medians);
}

// Why a single sweep known from its CSV alone cannot be judged at `size`, or "" when it can: the CSV must say
// that the runs fall into one level, and the median's interval must reach the coverage.
std::string csv_unfit(const ComparedSweep &sweep, std::int64_t size, const std::string &side)
{
    const ComparedSize &saved = *size_in(sweep, size);
    if (sweep.has_runs) {
        const Levels found = find_levels(saved.runs);
        if (found.too_few) {
            return fmt::format("{}: {}", side, describe(found));
        }
        if (found.levels.size() != 1) {
            return fmt::format("{} shows {}", side, describe(found));
        }
    } else if (!saved.csv_levels) {
        return fmt::format("{}'s CSV says nothing of levels and has no JSON beside it", side);
    } else if (*saved.csv_levels < 0) {
        return fmt::format("{}: {} runs, too few to tell levels", side, saved.summary.count);
    } else if (*saved.csv_levels == 0) {
        return fmt::format("{} shows no level, every run a stray", side);
    } else if (*saved.csv_levels != 1) {
        return fmt::format("{} shows {} levels", side, *saved.csv_levels);
    }
    if (saved.summary.ci_coverage < compare_coverage) {
        return fmt::format("{}: the median's interval of {} runs reaches {}, below {}", side, saved.summary.count,
                           percent(saved.summary.ci_coverage), percent(compare_coverage));
    }
    return "";
}

// One sweep a side, at least one known from its CSV alone: judged on the two medians' intervals from the CSV.
SweepsComparison from_csv_intervals(const ComparedSweep &base, const ComparedSweep &now, std::int64_t size,
                                    double threshold)
{
    SweepsComparison result;
    for (const std::string &why : {csv_unfit(base, size, "base"), csv_unfit(now, size, "new")}) {
        if (!why.empty()) {
            result.reason = why;
            return result;
        }
    }
    const Summary &b = size_in(base, size)->summary;
    const Summary &n = size_in(now, size)->summary;
    result.ratio = n.median / b.median;
    result.ratio_low = n.ci_low / b.ci_high;
    result.ratio_high = n.ci_high / b.ci_low;
    result.coverage = b.ci_coverage * n.ci_coverage;
    result.verdict = judge_ratio(result.ratio_low, result.ratio_high, threshold);
    result.reason = ratio_reason(result.ratio_low, result.ratio_high, threshold);
    if (result.verdict == Change::unclear) {
        result.reason += ": more runs or sweeps needed";
    }
    return result;
}

// The sizes at which one sweep's runs fall into levels (from its runs, or else its CSV's levels column): the
// machine flipped while that sweep was measured.
std::vector<std::int64_t> flipping_sizes(const ComparedSweep &sweep)
{
    std::vector<std::int64_t> sizes;
    for (const ComparedSize &saved : sweep.sizes) {
        if (sweep.has_runs ? flips(find_levels(saved.runs)) : saved.csv_levels && *saved.csv_levels >= 2) {
            sizes.push_back(saved.size);
        }
    }
    return sizes;
}

// With one sweep a side, why no size can be judged, or "": a sweep that shows levels anywhere was measured on a
// machine that flips, and such a machine can also hold a whole sweep at one level, which no size's runs show and
// which reads as a change of every small size.
std::string flipped(const ComparedSweep &sweep, const std::string &side)
{
    const std::vector<std::int64_t> sizes = flipping_sizes(sweep);
    if (sizes.empty()) {
        return "";
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size() && i < 4; ++i) {
        names.push_back(format_size(sizes[i]));
    }
    return fmt::format("one sweep a side, and {} shows levels at {}{}: the machine flipped, so a change cannot be "
                       "told from a sweep wholly at one level",
                       side, fmt::join(names, ", "), sizes.size() > names.size() ? " and more" : "");
}

}  // namespace

SweepsVerdicts compare_saved_sweeps(const std::vector<ComparedSweep> &base, const std::vector<ComparedSweep> &now,
                                    double threshold)
{
    std::set<std::int64_t> sizes;
    for (const auto *side : {&base, &now}) {
        for (const ComparedSweep &sweep : *side) {
            for (const ComparedSize &saved : sweep.sizes) {
                sizes.insert(saved.size);
            }
        }
    }

    SweepsVerdicts verdicts;
    const bool one_each = base.size() == 1 && now.size() == 1;
    const bool several = base.size() >= 2 && now.size() >= 2;
    // One sweep a side: a flip seen anywhere in either leaves no size to judge.
    std::string machine_flipped;
    if (one_each) {
        machine_flipped = flipped(base[0], "base");
        if (machine_flipped.empty()) {
            machine_flipped = flipped(now[0], "new");
        }
    }
    verdicts.coverage = several ? between_sweeps_coverage : compare_coverage;
    verdicts.method = several ? fmt::format("{} and {} sweeps: the Hodges-Lehmann ratio of the sweeps' medians",
                                            base.size(), now.size())
                              : "one sweep on a side: the ratio's interval from the two medians' intervals";
    for (const std::int64_t size : sizes) {
        const std::vector<std::vector<double>> b = runs_at(base, size);
        const std::vector<std::vector<double>> n = runs_at(now, size);
        SizeVerdict verdict;
        verdict.size = size;
        verdict.in_base = !b.empty();
        verdict.in_new = !n.empty();
        verdict.base_median = b.empty() ? 0.0 : median_of_medians(b);
        verdict.new_median = n.empty() ? 0.0 : median_of_medians(n);
        verdict.ratio = verdict.base_median > 0.0 ? verdict.new_median / verdict.base_median : 0.0;
        if (b.empty() || n.empty()) {
            verdicts.sizes.push_back(verdict);
            continue;
        }
        const bool single = b.size() < 2 || n.size() < 2;
        if (single && one_each && !(base[0].has_runs && now[0].has_runs)) {
            verdict.result = from_csv_intervals(base[0], now[0], size, threshold);
        } else {
            verdict.result = compare_sweeps(b, n, threshold, single ? compare_coverage : between_sweeps_coverage);
        }
        if (!machine_flipped.empty() && verdict.result.verdict != Change::unclear) {
            verdict.result = SweepsComparison{};
            verdict.result.reason = machine_flipped;
        }
        verdicts.counts.add(verdict.result.verdict);
        verdicts.sizes.push_back(verdict);
    }
    return verdicts;
}

}  // namespace sweep
