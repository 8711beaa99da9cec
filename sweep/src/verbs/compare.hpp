// The `compare` verb: size by size, did NEW regress against BASE? Saved sweeps were measured at different times,
// and on a machine whose latency flips a change of its state reads as a change of the program, so a verdict is
// given only where the files can carry it (stats/between_sweeps.hpp): with several sweeps a side, on the spread
// between the sweeps; with one a side, only when neither sweep shows levels at any size (a machine seen to flip
// can hold a whole sweep at one level, which reads as a change) and each median's interval reaches the stated
// coverage. Everywhere else the size is "inconclusive", with the reason.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sweep {

// The coverage the intervals of a comparison must reach. One sweep a side: 90%, which five runs a size reach with
// [min, max] (93.75%). Several sweeps a side: 95%, which four sweeps a side reach (97.1%; three reach only 90%,
// and at 90% a size in twenty is called changed where nothing changed, about one in every comparison of 24 sizes).
inline constexpr double compare_coverage = 0.90;
inline constexpr double between_sweeps_coverage = 0.95;

struct CompareRequest {
    std::vector<std::string> base;  // saved sweeps: CSV (with the JSON beside it, when there is one) or JSON
    std::vector<std::string> now;
    double threshold = 0.05;    // a fraction
    std::string markdown_path;  // the table as Markdown too; empty: none
};

// Prints the table and the notes; returns 1 when a size regressed, 0 when none did (inconclusive sizes included),
// 2 when an input cannot be read or the sides have no size in common.
int compare_files(const CompareRequest &request, std::ostream &out, std::ostream &err);

}  // namespace sweep
