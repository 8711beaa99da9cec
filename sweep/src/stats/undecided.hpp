// Why `ab` left sizes unclear, in one line with the machine's state: the load against the CPUs, the levels the
// runs met, the base side's own spread within a level against the band, and what would help.
#pragma once

#include <string>
#include <vector>

#include "model/ab_record.hpp"

namespace sweep {

struct MachineState {
    double load_1min = -1.0;  // below 0: not known
    int cpus = 0;             // 0: not known
};

// The spread of a side's figures within their levels: the median distance of each figure's log from its level's
// median (strays left out), as a fraction (0.05: 5%). 0 for fewer than two figures.
double spread_within_levels(const std::vector<double> &figures);

// e.g. "3 of 24 sizes unclear: load 12.4 on 15 CPUs; the runs met two levels at 2 of them (8 B, 1 KiB); the base's
// own spread within a level up to 6.1% (64 KiB) against the 5.0% band; what would help: a quieter machine, a longer
// --time-budget". `budget_reached`: the time budget, not the pairs' count, ended the sizes.
std::string why_undecided(const std::vector<AbSizeRecord> &records, const MachineState &machine, bool budget_reached);

}  // namespace sweep
