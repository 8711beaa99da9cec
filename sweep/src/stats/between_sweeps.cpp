#include "stats/between_sweeps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stats/levels.hpp"
#include "stats/statistics.hpp"

namespace sweep {

namespace {

// P(U = u) for u = 0 .. m n, U the count of pairs (x_i, y_j) with x_i > y_j when all m + n values come from one
// distribution. The largest value is one of the m x's with chance m / (m + n), and then exceeds all n y's; so
// P_{m,n}(u) = m/(m+n) P_{m-1,n}(u - n) + n/(m+n) P_{m,n-1}(u), built up row by row in m.
std::vector<double> mann_whitney_null(std::size_t m, std::size_t n)
{
    std::vector<std::vector<double>> row(n + 1, std::vector<double>{1.0});  // m = 0: U is 0 for every n
    for (std::size_t i = 1; i <= m; ++i) {
        std::vector<std::vector<double>> next(n + 1);
        next[0] = {1.0};
        for (std::size_t j = 1; j <= n; ++j) {
            const double largest_is_x = static_cast<double>(i) / static_cast<double>(i + j);
            std::vector<double> p(i * j + 1, 0.0);
            for (std::size_t u = 0; u < row[j].size(); ++u) {
                p[u + j] += largest_is_x * row[j][u];
            }
            for (std::size_t u = 0; u < next[j - 1].size(); ++u) {
                p[u] += (1.0 - largest_is_x) * next[j - 1][u];
            }
            next[j] = std::move(p);
        }
        row = std::move(next);
    }
    return row[n];
}

std::vector<double> medians_of(const std::vector<std::vector<double>> &sweeps)
{
    std::vector<double> medians;
    for (const std::vector<double> &runs : sweeps) {
        if (!runs.empty()) {
            medians.push_back(median_of(runs));
        }
    }
    return medians;
}

std::vector<double> pooled(const std::vector<std::vector<double>> &sweeps)
{
    std::vector<double> runs;
    for (const std::vector<double> &sweep : sweeps) {
        runs.insert(runs.end(), sweep.begin(), sweep.end());
    }
    return runs;
}

// The verdict of the interval, and its reason in a few words; how the interval was made is the same for every size
// of a comparison and is said once, in its summary. `settles` says what may settle an unclear size.
SweepsComparison verdict_of(SweepsComparison result, double threshold, const std::string &settles)
{
    result.verdict = judge_ratio(result.ratio_low, result.ratio_high, threshold);
    result.reason = ratio_reason(result.ratio_low, result.ratio_high, threshold);
    if (result.verdict == Change::unclear) {
        result.reason += ": " + settles;
    }
    return result;
}

// The fewest sweeps a side, as many on both, whose shift interval reaches `confidence` (4 for 95%).
std::size_t sweeps_for(double confidence)
{
    std::size_t sweeps = 2;
    while (sweeps < 100 && shift_interval(sweeps, sweeps, confidence).coverage < confidence) {
        ++sweeps;
    }
    return sweeps;
}

// Several sweeps a side: the Hodges-Lehmann ratio of the sweeps' medians.
SweepsComparison between_sweeps(const std::vector<double> &base, const std::vector<double> &now, double threshold,
                                double confidence)
{
    std::vector<double> shifts;
    for (double x : base) {
        for (double y : now) {
            shifts.push_back(std::log(y) - std::log(x));
        }
    }
    std::sort(shifts.begin(), shifts.end());
    const ShiftInterval interval = shift_interval(base.size(), now.size(), confidence);
    SweepsComparison result;
    result.ratio = std::exp(median_of(shifts));
    result.ratio_low = std::exp(shifts[interval.lower_rank - 1]);
    result.ratio_high = std::exp(shifts[interval.upper_rank - 1]);
    result.coverage = interval.coverage;
    const std::string sweeps = fmt::format("{} and {} sweeps", base.size(), now.size());
    if (interval.coverage < confidence) {
        result.reason = fmt::format("{} reach {} coverage, below {}; {} a side reach it", sweeps,
                                    percent(interval.coverage), percent(confidence), sweeps_for(confidence));
        return result;
    }
    return verdict_of(result, threshold, "more sweeps a side needed");
}

// Why one side's runs cannot stand for the variation between sweeps, or "" when they can.
std::string unfit(const std::string &side, const std::vector<double> &runs, double confidence)
{
    const Levels found = find_levels(runs);
    if (found.too_few) {
        return fmt::format("{}: {}", side, describe(found));
    }
    if (found.levels.size() != 1) {
        return fmt::format("{} shows {}", side, describe(found));
    }
    const MedianInterval interval = median_interval(runs.size(), confidence);
    if (interval.coverage < confidence) {
        return fmt::format("{}: the median's interval of {} runs reaches {}, below {}", side, runs.size(),
                           percent(interval.coverage), percent(confidence));
    }
    return "";
}

// One sweep on a side: the runs of each side, each side's median interval.
SweepsComparison single_sweeps(const std::vector<double> &base, const std::vector<double> &now, double threshold,
                               double confidence)
{
    SweepsComparison result;
    for (const std::string &why : {unfit("base", base, confidence), unfit("new", now, confidence)}) {
        if (!why.empty()) {
            result.reason = why;
            return result;
        }
    }
    const Summary b = summarize(base, confidence);
    const Summary n = summarize(now, confidence);
    result.ratio = n.median / b.median;
    result.ratio_low = n.ci_low / b.ci_high;
    result.ratio_high = n.ci_high / b.ci_low;
    result.coverage = b.ci_coverage * n.ci_coverage;
    return verdict_of(result, threshold, "more runs or sweeps needed");
}

}  // namespace

ShiftInterval shift_interval(std::size_t m, std::size_t n, double confidence)
{
    const std::size_t pairs = m * n;
    if (pairs == 0) {
        return {};
    }
    const std::vector<double> null = mann_whitney_null(m, n);
    // [D(k), D(mn-k+1)] misses the shift when U <= k-1 or U >= mn-k+1: coverage = 1 - 2 P(U <= k-1).
    double below = null[0];  // P(U <= k-1)
    ShiftInterval best{1, pairs, 1.0 - 2.0 * below};
    for (std::size_t k = 2; 2 * k <= pairs + 1; ++k) {
        below += null[k - 1];
        const double coverage = 1.0 - 2.0 * below;
        if (coverage < confidence) {
            break;
        }
        best = {k, pairs - k + 1, coverage};
    }
    return best;
}

SweepsComparison compare_sweeps(const std::vector<std::vector<double>> &base,
                                const std::vector<std::vector<double>> &now, double threshold, double confidence)
{
    const std::vector<double> base_medians = medians_of(base);
    const std::vector<double> now_medians = medians_of(now);
    if (base_medians.empty() || now_medians.empty()) {
        SweepsComparison result;
        result.reason = base_medians.empty() ? "no runs on the base side" : "no runs on the new side";
        return result;
    }
    if (base_medians.size() >= 2 && now_medians.size() >= 2) {
        return between_sweeps(base_medians, now_medians, threshold, confidence);
    }
    return single_sweeps(pooled(base), pooled(now), threshold, confidence);
}

}  // namespace sweep
