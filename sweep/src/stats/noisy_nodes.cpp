#include "stats/noisy_nodes.hpp"

#include <algorithm>
#include <map>

#include "stats/statistics.hpp"

namespace sweep {

NoisyReport find_noisy_nodes(const std::vector<PairRecord> &pairs, double threshold)
{
    NoisyReport report;
    std::vector<double> figures;
    for (const PairRecord &pair : pairs) {
        TailedPair judged{pair.a, pair.b, pair.median_us(), {}, PairVerdict::unclear};
        std::vector<double> tails;
        for (const PairRun &run : pair.runs) {
            if (run.tails) {
                tails.push_back(run.tails->one_way_us[3]);  // the 99.9th
            }
        }
        if (!tails.empty()) {
            judged.tail = summarize(tails);
            figures.push_back(judged.tail.median);
        }
        report.pairs.push_back(judged);
    }
    if (figures.empty()) {
        return report;
    }
    report.reference_us = median_of(figures);
    report.boundary_us = report.reference_us + std::max(threshold * report.reference_us, noisy_floor_us);
    std::vector<std::string> order;
    std::map<std::string, SlowNode> nodes;
    for (TailedPair &pair : report.pairs) {
        if (pair.tail.count == 0) {
            continue;
        }
        pair.verdict = pair.tail.ci_low > report.boundary_us     ? PairVerdict::slow
                       : pair.tail.ci_high <= report.boundary_us ? PairVerdict::typical
                                                                 : PairVerdict::unclear;
        for (const std::string &node : {pair.a, pair.b}) {
            if (nodes.find(node) == nodes.end()) {
                order.push_back(node);
                nodes[node].node = node;
            }
            ++nodes[node].pairs;
            nodes[node].slow_pairs += pair.verdict == PairVerdict::slow ? 1 : 0;
        }
    }
    for (const std::string &node : order) {
        const SlowNode &counted = nodes[node];
        if (counted.pairs > 0 && 3 * counted.slow_pairs >= 2 * counted.pairs) {
            report.noisy_nodes.push_back(counted);
        }
    }
    return report;
}

}  // namespace sweep
