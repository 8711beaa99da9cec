// The comparison of saved sweeps, size by size. Sweeps saved at different times met the machine in different
// states, so a change of state reads as a change of the program; the verdict must rest on what the files can
// carry.
//
// Several sweeps on each side: each sweep's median at this size is one sample, so the verdict rests on the
// variation between sweeps. The ratio is exp of the Hodges-Lehmann shift of the log medians (the median of all
// m n differences log y_j - log x_i), its interval [D(k), D(mn-k+1)] of the sorted differences, with coverage
// 1 - 2 P(U <= k-1) from the exact null distribution of the Mann-Whitney count U (distribution-free, like the
// median's interval). Four sweeps a side reach 97.1%; three and three only 90%.
//
// One sweep on a side: nothing measures the variation between sweeps, so the runs of each side must stand for it.
// Judged only where neither side shows levels (levels.hpp: a flip inside a sweep says the machine flips, and a
// sweep wholly at one level looks like a change) and each side's median interval reaches the confidence. The
// ratio's interval is then [low_new / high_base, high_new / low_base] of the two median intervals; it holds the
// ratio of the true medians whenever both intervals hold theirs, so its coverage is at least their product. The
// case it cannot see: two sweeps each wholly at a different level of the machine show no levels and judge as a
// change of that size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stats/verdict.hpp"

namespace sweep {

// The ranks of [D(lower_rank), D(upper_rank)] among the m n sorted pairwise differences of two samples of m and n,
// and the chance that it holds their shift: the narrowest such interval that reaches `confidence`, else the
// widest there is, [D(1), D(mn)], with the coverage it reaches. m n = 0 gives ranks 0 and coverage 0.
struct ShiftInterval {
    std::size_t lower_rank = 0;
    std::size_t upper_rank = 0;
    double coverage = 0.0;
};

ShiftInterval shift_interval(std::size_t m, std::size_t n, double confidence = 0.95);

struct SweepsComparison {
    Change verdict = Change::unclear;
    std::string reason;
    double ratio = 0.0;  // new / base; 0 when the samples gave none
    double ratio_low = 0.0;
    double ratio_high = 0.0;
    double coverage = 0.0;
};

// One size: `base` and `now` hold, per saved sweep, that sweep's runs at this size (positive figures, in the order
// measured). Sweeps without runs here are left out. `threshold` is a fraction (0.05 for 5%).
SweepsComparison compare_sweeps(const std::vector<std::vector<double>> &base,
                                const std::vector<std::vector<double>> &now, double threshold,
                                double confidence = 0.95);

}  // namespace sweep
