#include "stats/outliers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "stats/statistics.hpp"

namespace sweep {

OutlierReport find_outliers(const std::vector<PairRecord> &pairs, double threshold)
{
    OutlierReport report;
    report.threshold = threshold;
    report.pair_count = pairs.size();
    std::vector<double> medians;
    for (const PairRecord &pair : pairs) {
        medians.push_back(pair.median_us());
    }
    report.median_of_pairs_us = median_of(medians);
    for (const PairRecord &pair : pairs) {
        if (pair.median_us() > report.median_of_pairs_us * (1.0 + threshold)) {
            report.slow.push_back(pair);
        }
    }
    std::stable_sort(report.slow.begin(), report.slow.end(),
                     [](const PairRecord &x, const PairRecord &y) { return x.median_us() > y.median_us(); });

    std::vector<NodeCount> counts;
    for (const PairRecord &pair : report.slow) {
        for (const std::string &node : {pair.a, pair.b}) {
            auto found =
                std::find_if(counts.begin(), counts.end(), [&](const NodeCount &count) { return count.node == node; });
            if (found == counts.end()) {
                found = counts.insert(counts.end(), NodeCount{node, 0});
            }
            ++found->pairs;
        }
    }
    int most = 0;
    for (const NodeCount &count : counts) {
        most = std::max(most, count.pairs);
    }
    for (const NodeCount &count : counts) {
        if (count.pairs == most) {
            report.frequent.push_back(count);
        }
    }
    return report;
}

std::string format_outlier_report(const OutlierReport &report, const std::string &noun)
{
    const int percent = static_cast<int>(report.threshold * 100.0 + 0.5);
    if (report.slow.empty()) {
        return fmt::format(
            "No outliers: none of the {} pairs exceeds the median of all pairs ({:.3f} us) by more than {}%.\n",
            report.pair_count, report.median_of_pairs_us, percent);
    }
    std::string text = fmt::format(
        "Outliers: {} of {} pairs {} the median of all pairs ({:.3f} us) by more than {}%:\n", report.slow.size(),
        report.pair_count, report.slow.size() == 1 ? "exceeds" : "exceed", report.median_of_pairs_us, percent);
    std::size_t width = 1;
    for (const PairRecord &pair : report.slow) {
        width = std::max({width, pair.a.size(), pair.b.size()});
    }
    text += fmt::format("  {:>{}}  {:>{}}  {:>10}  {:>7}\n", "a", width, "b", width, "median_us", "excess");
    for (const PairRecord &pair : report.slow) {
        text += fmt::format("  {:>{}}  {:>{}}  {:>10.3f}  {:>+6.0f}%\n", pair.a, width, pair.b, width, pair.median_us(),
                            (pair.median_us() / report.median_of_pairs_us - 1.0) * 100.0);
    }
    std::vector<std::string> names;
    for (const NodeCount &count : report.frequent) {
        names.push_back(count.node);
    }
    text += fmt::format("Most often in them: {} {} ({} of {} slow pairs{})\n", noun + (names.size() > 1 ? "s" : ""),
                        fmt::join(names, ", "), report.frequent.front().pairs, report.slow.size(),
                        names.size() > 1 ? " each" : "");
    return text;
}

}  // namespace sweep
