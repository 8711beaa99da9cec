// Levels: whether the runs of one size (or of one pair of cores) fall into separate levels, as they do on a
// machine whose latency flips between states (a cloud VM whose host moves the virtual CPUs: the bare benchmark at
// a small size sits at one of two figures, a few times apart, for under a second to many seconds at a time),
// while runs that only spread (memory traffic at large sizes) show none; docs/figures.md gives this machine's.
//
// The method has nothing for the user to set:
//  - The figures are compared on a log scale, so that levels are a ratio apart: the same test holds at 0.2 us and
//    at 200 us.
//  - Sorted, neighbouring figures at least 25% apart start a new group; a smaller step is noise inside a level.
//  - A gap between two groups stands out when it is wider than the spread of either group. The figures judge
//    themselves: no noise level is assumed, only that a level is tighter than its distance to the next one. Gaps
//    that do not stand out are closed, the narrowest first, until every gap left stands out; so three levels or
//    more are found as well as two.
//  - The spread of a group of three runs or more leaves out its run next to the gap: a run that straddled a flip
//    lies at the edge of a level, towards the other one, and must not hide them; one 25% or more from both levels
//    is a group of its own. From five runs the spread leaves out the run at the group's far end as well: a few
//    disturbed runs above the upper level (another job on the core) would otherwise widen it until it swallowed
//    the gap below.
//  - A group of one run is a stray, not a level.
//  - Fewer than four runs (two levels of two) are too few to tell.
// The 25% is the one constant. Below it a step cannot be told from the noise of a single level in five runs: the
// runs of one large size spread by tens of percent with no levels, and noise with a long tail (a few slow runs)
// splits at a smaller step, while levels lie a factor of two or more apart.
//
// The figures must be positive (latencies are). Their order does not change what is found; it is kept so that
// each run can be told its level, for a timeline.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/figures.hpp"

namespace sweep {

inline constexpr std::size_t min_runs_for_levels = 4;

// Figures closer than this ratio lie in one level.
inline constexpr double min_level_step = 1.25;

Levels find_levels(const std::vector<double> &figures);

// More than one level: the machine flipped while these runs were measured.
inline bool flips(const Levels &found)
{
    return found.levels.size() > 1;
}

// One line for the table's note, e.g. "two levels, 0.213 us x4 and 0.662 us x11" or
// "one level, 0.662 us x14, and 1 stray (1.31 us)".
std::string describe(const Levels &found);

}  // namespace sweep
