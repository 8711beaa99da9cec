// The notes under a table of verdicts (`ab`, `compare`, `matrix`): why each unclear row is unclear, a reason shared
// by several rows said once with the rows it covers, so that a long reason is not printed on every row.
#pragma once

#include <string>
#include <vector>

#include "stats/verdict.hpp"

namespace sweep {

struct VerdictNote {
    std::string what;  // the row: "8 B", "cores 0-3"
    Change verdict = Change::unclear;
    std::string reason;
};

// One line per reason of the unclear rows, in the order each reason first appears: "8 B: unclear: reaches 1.062"
// for a reason of one row; "unclear at 0 B, 8 B, 16 B and 21 more (24 sizes): ..." for a reason shared by several
// (`noun` counts them: "sizes", "pairs"), reasons that differ only in their figures counted as one, each figure
// that differs given as the range of its values ("spans 0.912-0.950 to 1.240-1.310"). Rows with a verdict get no
// note.
std::vector<std::string> verdict_notes(const std::vector<VerdictNote> &notes, const std::string &noun);

}  // namespace sweep
