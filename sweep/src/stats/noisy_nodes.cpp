/*
 * Finds pairs, and through them nodes, whose tail latency stands out from the rest of the matrix.
 * judge_tails summarizes each pair's tails, takes the median over the pairs as reference, and
 * holds each pair's interval against a boundary above it. find_noisy_nodes runs it on every pair,
 * judge_matrix_tails on those with runs, storing the result in the judgement.
 * tails_as_outlier_report recasts that stored result as an OutlierReport, so judge_matrix_tails
 * must have run first.
 */
#include "stats/noisy_nodes.hpp"

#include <algorithm>
#include <map>
#include <memory>

#include "stats/statistics.hpp"

namespace sweep {
namespace {

// find_noisy_nodes on the pairs themselves, not copies (a cluster's matrix holds millions of runs).
NoisyReport judge_tails(const std::vector<const PairRecord *> &pairs, double threshold)
{
    NoisyReport report;
    std::vector<double> figures;
    for (const PairRecord *measured : pairs) {
        const PairRecord &pair = *measured;
        TailedPair judged{pair.a, pair.b, pair.median_us(), {}, PairVerdict::unclear};
        std::vector<double> tails;
        for (const PairRun &run : pair.runs) {
            if (run.tails) {
                tails.push_back(run.tails->one_way_us[3]);  // the 99.9th
            }
        }
        // A pair without tails stays out of the reference but is still listed, which keeps the
        // report's pairs in step with the input.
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
    // The margin is the larger of the relative and the absolute one: at a reference of 10 us and a
    // threshold of 0.5 the boundary is 15 us, or higher if the floor exceeds 5 us. The floor keeps
    // tiny differences between small figures from counting.
    report.boundary_us = report.reference_us + std::max(threshold * report.reference_us, noisy_floor_us);
    std::vector<std::string> order;
    std::map<std::string, SlowNode> nodes;
    for (TailedPair &pair : report.pairs) {
        if (pair.tail.count == 0) {
            continue;
        }
        // The whole interval must lie above the boundary for slow, or at or below it for typical;
        // one that straddles it is unclear.
        pair.verdict = pair.tail.ci_low > report.boundary_us     ? PairVerdict::slow
                       : pair.tail.ci_high <= report.boundary_us ? PairVerdict::typical
                                                                 : PairVerdict::unclear;
        for (const std::string &node : {pair.a, pair.b}) {
            if (nodes.find(node) == nodes.end()) {
                // Keeps the nodes in the order first met, which the map would lose by sorting
                // names.
                order.push_back(node);
                nodes[node].node = node;
            }
            ++nodes[node].pairs;
            nodes[node].slow_pairs += pair.verdict == PairVerdict::slow ? 1 : 0;
        }
    }
    for (const std::string &node : order) {
        const SlowNode &counted = nodes[node];
        // At least two thirds of a node's timed pairs must be slow, in whole numbers to avoid
        // rounding: 2 of 3 passes (6 >= 6), 2 of 4 does not (6 < 8).
        if (counted.pairs > 0 && 3 * counted.slow_pairs >= 2 * counted.pairs) {
            report.noisy_nodes.push_back(counted);
        }
    }
    return report;
}

}  // namespace

NoisyReport find_noisy_nodes(const std::vector<PairRecord> &pairs, double threshold)
{
    std::vector<const PairRecord *> all;
    all.reserve(pairs.size());
    for (const PairRecord &pair : pairs) {
        // Points into the caller's vector, so the loop must bind by reference; a copy would leave
        // the pointer dangling.
        all.push_back(&pair);
    }
    return judge_tails(all, threshold);
}

void judge_matrix_tails(MatrixJudgement &judgement, const std::vector<PairRecord> &pairs, double threshold)
{
    std::vector<const PairRecord *> measured;
    measured.reserve(judgement.report.pairs.size());
    for (const PairRecord &pair : pairs) {
        // tails_as_outlier_report matches tails to the judgement's pairs by index, so this
        // selection and its order must agree with `judgement.report.pairs`.
        if (!pair.runs.empty()) {
            measured.push_back(&pair);
        }
    }
    judgement.tails = std::make_shared<const NoisyReport>(judge_tails(measured, threshold));
}

std::string tail_verdict_text(const TailedPair &pair)
{
    // Tested first because an untimed pair also carries the verdict unclear.
    if (pair.tail.count == 0) {
        return "not timed";
    }
    return pair.verdict == PairVerdict::slow      ? "stands out"
           : pair.verdict == PairVerdict::typical ? "typical"
                                                  : "unclear";
}

OutlierReport tails_as_outlier_report(const MatrixJudgement &judgement)
{
    const NoisyReport &tails = *judgement.tails;
    OutlierReport report;
    report.threshold = judgement.report.threshold;
    report.floor_us = noisy_floor_us;
    report.reference_us = tails.reference_us;
    report.boundary_us = tails.boundary_us;
    report.pair_count = judgement.report.pair_count;
    report.slow_nodes = tails.noisy_nodes;
    // Starts from the latency judgement's pairs for their identity; the loop then replaces their
    // figures and verdicts with those of the tails.
    report.pairs = judgement.report.pairs;
    for (std::size_t k = 0; k < report.pairs.size(); ++k) {
        JudgedPair &pair = report.pairs[k];
        const TailedPair *tail = k < tails.pairs.size() ? &tails.pairs[k] : nullptr;
        // The levels copied over describe the latency figures, not the tails, so they are emptied
        // and marked as not told.
        pair.levels = Levels{};
        pair.levels.too_few = true;
        if (tail == nullptr || tail->tail.count == 0) {
            pair.figure_us = pair.low_us = pair.high_us = 0.0;
            pair.figure_runs = 0;
            pair.verdict = PairVerdict::unclear;
            pair.why = "not timed";
            // Untimed pairs count as unclear, so typical, unclear and slow together add up to the
            // pairs listed.
            ++report.unclear;
            continue;
        }
        pair.figure_us = tail->tail.median;
        pair.low_us = tail->tail.ci_low;
        pair.high_us = tail->tail.ci_high;
        pair.coverage = tail->tail.ci_coverage;
        pair.figure_runs = tail->tail.count;
        pair.verdict = tail->verdict;
        pair.why = tail_verdict_text(*tail);
        report.typical += tail->verdict == PairVerdict::typical ? 1 : 0;
        report.unclear += tail->verdict == PairVerdict::unclear ? 1 : 0;
        if (tail->verdict == PairVerdict::slow) {
            // Copies the pair, so it has to come after its fields are set.
            report.slow.push_back(pair);
        }
    }
    // Slowest first; equal figures keep the order of the pairs.
    std::stable_sort(report.slow.begin(), report.slow.end(),
                     [](const JudgedPair &x, const JudgedPair &y) { return x.figure_us > y.figure_us; });
    return report;
}

}  // namespace sweep
