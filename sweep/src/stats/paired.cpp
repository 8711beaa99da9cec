#include "stats/paired.hpp"

#include <fmt/format.h>

#include <algorithm>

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

}  // namespace sweep
