// The `compare` verb: size by size, did NEW regress against BASE? Saved sweeps were measured at different times,
// and on a machine whose latency flips a change of its state reads as a change of the program, so a verdict is
// given only where the files can carry it (stats/between_sweeps.hpp): with several sweeps a side, on the spread
// between the sweeps; with one a side, only when neither sweep shows levels at any size (a machine seen to flip
// can hold a whole sweep at one level, which reads as a change) and each median's interval reaches the stated
// coverage. Everywhere else the size is unclear, with the reason. The judgement is stats/sweep_verdicts, the
// table export/compare_table; this verb reads the files and joins the two.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "stats/sweep_verdicts.hpp"

namespace sweep {

struct CompareRequest {
    std::vector<std::string> base;  // saved sweeps: CSV (with the JSON beside it, when there is one) or JSON
    std::vector<std::string> now;
    double threshold = 0.05;    // a fraction
    std::string markdown_path;  // the table as Markdown too; empty: none
    bool fail_unclear = false;  // a size left unclear exits with ExitStatus::unclear
};

// Prints the table and the notes; returns `regressed` when a size regressed, else `unclear` when a size is unclear
// and `fail_unclear` is set, else `success`; `refused` when an input cannot be read or the sides have no size in
// common.
ExitStatus compare_files(const CompareRequest &request, std::ostream &out, std::ostream &err);

}  // namespace sweep
