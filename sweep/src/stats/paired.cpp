/*
 * Turns paired runs into a verdict, and picks out beforehand which pairs compare like with like.
 * compare_pairs makes a ratio and a difference of each pair, reads both at the same two ranks, and
 * lets the ratio's interval alone decide. pairs_within_one_level works on the raw runs and hands
 * back a subset, or the whole set, in the same form that compare_pairs takes.
 */
#include "stats/paired.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "stats/levels.hpp"
#include "stats/statistics.hpp"

namespace sweep {

PairedComparison compare_pairs(const std::vector<Pair> &pairs, double threshold, double confidence)
{
    PairedComparison result;
    result.pairs = pairs.size();
    if (pairs.empty()) {
        result.reason = "no pairs";
        return result;
    }
    std::vector<double> ratios;
    std::vector<double> differences;
    for (const Pair &pair : pairs) {
        ratios.push_back(pair.now / pair.base);
        differences.push_back(pair.now - pair.base);
    }
    // The interval's ends are order statistics: selected, not sorted for (a look takes this at every size).
    const MedianInterval interval = median_interval(pairs.size(), confidence);
    result.ratio = median_of(ratios);
    result.ratio_low = order_statistic(ratios, interval.lower_rank);
    result.ratio_high = order_statistic(ratios, interval.upper_rank);
    result.difference = median_of(differences);
    result.difference_low = order_statistic(differences, interval.lower_rank);
    result.difference_high = order_statistic(differences, interval.upper_rank);
    result.coverage = interval.coverage;

    // The figures are filled in before this test, so a comparison with too few pairs still reports
    // them. Even [min, max] of 5 pairs covers only 1 - 2/32 = 93.75%, which leaves the verdict at
    // its default when 95% is asked.
    if (interval.coverage < confidence) {
        result.reason = fmt::format("{} {} {}, below {}: {} pairs needed", pairs.size(),
                                    pairs.size() == 1 ? "pair reaches" : "pairs reach", percent(interval.coverage),
                                    percent(confidence), samples_for(confidence));
        return result;
    }
    result.verdict = judge_ratio(result.ratio_low, result.ratio_high, threshold);
    result.reason = ratio_reason(result.ratio_low, result.ratio_high, threshold);
    return result;
}

MatchedPairs pairs_within_one_level(const std::vector<Pair> &pairs)
{
    MatchedPairs matched;
    std::vector<double> runs;
    // Pair i's runs go in at places 2i and 2i + 1; the lookups in level_of_run below rest on this
    // order.
    for (const Pair &pair : pairs) {
        runs.push_back(pair.base);
        runs.push_back(pair.now);
    }
    const Levels levels = find_levels(runs);
    if (levels.too_few || levels.levels.empty()) {
        matched.pairs = pairs;
        return matched;
    }
    std::vector<std::array<std::size_t, 2>> sides(levels.levels.size(), {0, 0});
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const int base = levels.level_of_run[2 * i];
        const int now = levels.level_of_run[2 * i + 1];
        for (const auto &[level, side] : {std::pair{base, 0}, std::pair{now, 1}}) {
            if (level >= 0) {
                ++sides[static_cast<std::size_t>(level)][static_cast<std::size_t>(side)];
            }
        }
        // A negative level marks a run at no level, so two such runs are equal here and still do
        // not make a match.
        if (base >= 0 && base == now) {
            matched.pairs.push_back(pairs[i]);
        }
    }
    // With 20 pairs, 10 kept are enough, while 9 kept (18 < 20) bring all 20 back and left_out
    // becomes 0.
    if (2 * matched.pairs.size() < pairs.size() || matched.pairs.size() < samples_for(0.95)) {
        matched.pairs = pairs;
    }
    matched.left_out = pairs.size() - matched.pairs.size();
    std::vector<std::string> alone;
    // The counts cover the runs of dropped pairs too, so the note can name a level even when every
    // pair is judged. With one level there is nothing to tell apart.
    for (std::size_t level = 0; level < sides.size() && levels.levels.size() > 1; ++level) {
        const std::size_t all = sides[level][0] + sides[level][1];
        for (std::size_t side : {0u, 1u}) {
            // In whole numbers: 9 of 10 runs pass (90 >= 90), 8 of 9 do not (80 < 81), so below
            // ten runs all must be one side's.
            if (all >= 4 && 10 * sides[level][side] >= 9 * all) {
                alone.push_back(fmt::format("the {} side alone met the level at {:.3g} us", side == 0 ? "base" : "new",
                                            levels.levels[level].median));
            }
        }
    }
    matched.note = fmt::format("{}", fmt::join(alone, "; "));
    return matched;
}

}  // namespace sweep
