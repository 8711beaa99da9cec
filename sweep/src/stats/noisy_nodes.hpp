// The noisy nodes of a matrix measured with --tails: those whose pairs' rare slow round trips stand out. Each pair's
// figure is the median of its runs' 99.9th percentiles of single round trips, with the distribution-free interval
// of that median (statistics.hpp); the typical pair's is the median of all pairs' figures. A pair's tail stands out
// by the one rule of every verdict: its interval lies wholly above the typical pair's figure by more than the
// threshold and by more than noisy_floor_us (`noisy`), wholly at or below that boundary (`typical`), or reaches
// over it (`unclear`). A node is named noisy when two thirds of its pairs or more are noisy, as a slow node is
// named (stats/outliers.hpp): one noisy core makes all its pairs' tails stand out.
#pragma once

#include <string>
#include <vector>

#include "model/figures.hpp"
#include "model/matrix_record.hpp"
#include "stats/outliers.hpp"

namespace sweep {

// The absolute floor of a noisy pair's excess over the typical pair's 99.9th percentile, in microseconds: tails
// move by microseconds from one pair to the next on any machine that runs anything else.
inline constexpr double noisy_floor_us = 2.0;

struct TailedPair {
    std::string a, b;
    double median_us = 0.0;  // the pair's figure, the median of its runs' means, for reference
    Summary tail;            // of its runs' 99.9th percentiles; count 0 when none was timed
    PairVerdict verdict = PairVerdict::unclear;
};

struct NoisyReport {
    double reference_us = 0.0;  // the typical pair's 99.9th percentile
    double boundary_us = 0.0;   // above it a pair's tail stands out
    std::vector<TailedPair> pairs;
    std::vector<SlowNode> noisy_nodes;  // in list order of first appearance
};

// `threshold` a fraction, as the slow pairs' (0.25 is 25%).
NoisyReport find_noisy_nodes(const std::vector<PairRecord> &pairs, double threshold);

// The matrix's tails judged once, after judge_matrix and on the same pairs (`pairs`, the matrix's, those with runs
// judged), into judgement.tails: its pairs in the order of judgement.report.pairs.
void judge_matrix_tails(MatrixJudgement &judgement, const std::vector<PairRecord> &pairs, double threshold);

// A pair's tail verdict as every file and line says it: "stands out", "typical", "unclear", or "not timed".
std::string tail_verdict_text(const TailedPair &pair);

// The tails in the shape of the figures' report, for the heatmap: each judged pair's 99.9th percentile (the median
// of its runs', its interval, its tail verdict) in place of its figure, the typical pair's 99.9th and the boundary
// above which a tail stands out in place of theirs, and the noisy nodes as its slow nodes; a pair not timed keeps
// no figure (0). `judgement.tails` must be set.
OutlierReport tails_as_outlier_report(const MatrixJudgement &judgement);

}  // namespace sweep
