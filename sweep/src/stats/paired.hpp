// The paired comparison of two variants measured interleaved: each (pass, size) gives one pair, base and new
// measured back to back, so both met the machine in the same state. A flip between levels moves both figures of a
// pair alike and leaves their ratio; only a pair that straddles a flip is off, and the median outvotes it.
//
// From n pairs: the median of the ratios new/base and of the differences new - base, each with the distribution-
// free interval of the median (statistics.hpp: [x(k), x(n-k+1)] of the sorted values, coverage from
// Binomial(n, 1/2)); both use the same ranks, so they share one coverage. The verdict comes from the ratio's
// interval (verdict.hpp). One straddling pair is outvoted once the interval leaves out the extremes: from 9 pairs
// on at 95%; below that it can hold the verdict back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/figures.hpp"
#include "stats/verdict.hpp"

namespace sweep {

// `threshold` is a fraction (0.05 for 5%). Fewer pairs than reach `confidence` are unclear; the figures are still
// given with the coverage they reach. The reason is short ("reaches 1.062", "5 pairs reach 93.8%, below 95.0%: 6 pairs
// needed").
PairedComparison compare_pairs(const std::vector<Pair> &pairs, double threshold, double confidence = 0.95);

}  // namespace sweep
