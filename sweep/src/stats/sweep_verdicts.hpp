// `compare`'s judgement, size by size, of saved sweeps (the numbers only: reading the files is files/saved_sweep,
// the table export/compare_table). Sweeps saved at different times met the machine in different states, so a
// verdict is given only where the files can carry it (between_sweeps.hpp): with several sweeps a side, on the
// spread between the sweeps; with one a side, only when neither sweep shows levels at any size (a machine seen to
// flip can hold a whole sweep at one level, which reads as a change) and each median's interval reaches the stated
// coverage. Everywhere else the size is unclear, with the reason; the verdicts follow verdict.hpp's rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stats/between_sweeps.hpp"
#include "stats/statistics.hpp"
#include "stats/verdict.hpp"

namespace sweep {

// The coverage the intervals of a comparison must reach. One sweep a side: 90%, which five runs a size reach with
// [min, max] (93.75%). Several sweeps a side: 95%, which four sweeps a side reach (97.1%; three reach only 90%,
// and at 90% a size in twenty is called changed where nothing changed, about one in every comparison of 24 sizes).
inline constexpr double compare_coverage = 0.90;
inline constexpr double between_sweeps_coverage = 0.95;

// One saved sweep as the comparison sees it.
struct ComparedSize {
    std::int64_t size = 0;
    Summary summary;                // as its file gives it
    std::vector<double> runs;       // its runs' figures in the order measured, when the file has runs
    std::optional<int> csv_levels;  // a CSV's levels column: -1 too few runs, 0 none, else how many; unset: none
};

struct ComparedSweep {
    std::string path;
    bool has_runs = false;  // the runs are known (a JSON beside or instead of the CSV)
    std::vector<ComparedSize> sizes;  // in the order of their sizes
};

struct SizeVerdict {
    std::int64_t size = 0;
    bool in_base = false;
    bool in_new = false;
    double base_median = 0.0;  // the median of the side's sweeps' medians
    double new_median = 0.0;
    double ratio = 0.0;  // new_median / base_median
    SweepsComparison result;
};

struct SweepsVerdicts {
    std::vector<SizeVerdict> sizes;  // every size of either side, in size order
    VerdictCounts counts;            // of the sizes on both sides
    double coverage = 0.0;           // the coverage the intervals must reach
    std::string method;              // how the intervals were made, for every size alike
};

// `threshold` is a fraction (0.05 for 5%).
SweepsVerdicts compare_saved_sweeps(const std::vector<ComparedSweep> &base, const std::vector<ComparedSweep> &now,
                                    double threshold);

}  // namespace sweep
