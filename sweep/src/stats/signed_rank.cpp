/*
 * Compares pairs by the signed-rank method, which uses the size of each pair's change as well as
 * its direction. Each set of values is widened to its sorted Walsh averages, the means of every
 * two values and of each value with itself; their median is the estimate, and two of them, at
 * ranks from signed_rank_interval, bound it. The ranks rest on the values lying symmetrically
 * about their centre. The verdict comes from the ratio's interval, by the same rule as in
 * compare_pairs.
 */
#include "stats/signed_rank.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stats/paired.hpp"
#include "stats/verdict.hpp"

namespace sweep {
namespace {

// The sorted Walsh averages of the values.
std::vector<double> walsh_averages(const std::vector<double> &values)
{
    std::vector<double> averages;
    averages.reserve(values.size() * (values.size() + 1) / 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (std::size_t j = i; j < values.size(); ++j) {
            averages.push_back((values[i] + values[j]) / 2.0);
        }
    }
    std::sort(averages.begin(), averages.end());
    return averages;
}

double median_of_sorted(const std::vector<double> &sorted)
{
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

}  // namespace

// Finds the ranks among the n(n + 1)/2 Walsh averages from the exact law of the signed-rank sum W.
// For n = 7 at 95%, P(W <= 2) = 3/128 and both tails make 0.047, while k = 3 would make 10/128 =
// 0.078. So k = 2, the ranks are 3 and 26 of 28, and the coverage is 95.3%.
MedianInterval signed_rank_interval(std::size_t n, double confidence)
{
    MedianInterval interval;
    if (n == 0) {
        return interval;
    }
    const std::size_t most = n * (n + 1) / 2;
    // P(W = w) for W the sum of a random subset of 1..n, built one number at a time.
    std::vector<double> law(most + 1, 0.0);
    law[0] = 1.0;
    std::size_t reach = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        reach += i;
        // Downwards, so that law[w - i] is still the value from before number i; upwards, i could
        // be counted more than once. The halving is the even chance that i is in the subset.
        for (std::size_t w = reach + 1; w-- > 0;) {
            law[w] = (law[w] + (w >= i ? law[w - i] : 0.0)) / 2.0;
        }
    }
    // [w(k + 1), w(M - k)] misses the centre below with P(W <= k), above likewise: the largest k whose two tails
    // stay within 1 - confidence; k = 0 when none does, with the coverage it reaches.
    double tail = law[0];
    std::size_t k = 0;
    // The bound on k + 1 keeps the lower rank from passing the upper one, however low the
    // confidence.
    while (2.0 * tail <= 1.0 - confidence && k + 1 < (most + 1) / 2 && 2.0 * (tail + law[k + 1]) <= 1.0 - confidence) {
        ++k;
        tail += law[k];
    }
    interval.lower_rank = k + 1;
    interval.upper_rank = most - k;
    interval.coverage = 1.0 - 2.0 * tail;
    return interval;
}

PairedComparison compare_pairs_signed_rank(const std::vector<Pair> &pairs, double threshold, double confidence)
{
    // The averages grow with the square of the pairs, so large sets go to the plain median
    // interval. Empty ones go there too, as no median or rank can be read from an empty list.
    if (pairs.size() > signed_rank_most || pairs.empty()) {
        return compare_pairs(pairs, threshold, confidence);
    }
    PairedComparison result;
    result.pairs = pairs.size();
    std::vector<double> logs;
    std::vector<double> differences;
    for (const Pair &pair : pairs) {
        // In logs a doubling and a halving are equally far from no change: their average is 0, a
        // ratio of 1, where the plain ratios 2 and 0.5 would average 1.25.
        logs.push_back(std::log(pair.now / pair.base));
        differences.push_back(pair.now - pair.base);
    }
    const std::vector<double> log_averages = walsh_averages(logs);
    const std::vector<double> difference_averages = walsh_averages(differences);
    const MedianInterval interval = signed_rank_interval(pairs.size(), confidence);
    result.ratio = std::exp(median_of_sorted(log_averages));
    // Ranks count from 1, hence the - 1. exp keeps the order, so the ranks chosen on the logs hold
    // for the ratios.
    result.ratio_low = std::exp(log_averages[interval.lower_rank - 1]);
    result.ratio_high = std::exp(log_averages[interval.upper_rank - 1]);
    result.difference = median_of_sorted(difference_averages);
    result.difference_low = difference_averages[interval.lower_rank - 1];
    result.difference_high = difference_averages[interval.upper_rank - 1];
    result.coverage = interval.coverage;
    if (interval.coverage < confidence) {
        result.reason =
            fmt::format("{} {} {}, below {}", pairs.size(), pairs.size() == 1 ? "pair reaches" : "pairs reach",
                        percent(interval.coverage), percent(confidence));
        return result;
    }
    result.verdict = judge_ratio(result.ratio_low, result.ratio_high, threshold);
    result.reason = ratio_reason(result.ratio_low, result.ratio_high, threshold);
    return result;
}

}  // namespace sweep
