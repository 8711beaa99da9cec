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

// The pairs that compare like with like: the levels of all the size's runs, both sides together (stats/levels.hpp),
// and a pair kept when its two runs lie at one level, strays left out. A pair that straddled a flip (one run at
// each level) is left out rather than read as a ratio of 4 or 1/4. What is kept depends on each pair's two
// figures but not on which of them is the new side's, so that the coin that orders a pair's runs still decides,
// for every pair kept, which way its ratio points: the intervals of stats/signed_rank.hpp hold as they would on
// all the pairs. When fewer than half the pairs are kept (a change that moves the new side's figures to levels of
// their own, as 0.1 us more at 8 B does at the lower level), or fewer than any 95% interval needs (6), every pair
// is judged. A level whose runs are nearly
// all one side's (nine in ten or more, of four runs or more) is named in the note: the change may have made it.
struct MatchedPairs {
    std::vector<Pair> pairs;
    std::size_t left_out = 0;
    std::string note;  // "", or e.g. "the new side alone met the level at 0.220 us"
};

MatchedPairs pairs_within_one_level(const std::vector<Pair> &pairs);

}  // namespace sweep
