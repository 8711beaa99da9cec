// The rule of `steps`: where a latency curve rises more than its smooth course and the spread between rounds
// explain. Every figure here comes from rounds of windows alternated inside one MPI job (a round measures each of its
// sizes once, one after the other), so a flip of the machine's level moves the sizes of a round alike and the
// differences taken within a round cancel it. Each rule is the verdicts' honesty rule (stats/verdict.hpp) on the
// order-statistics interval of a median: a step only when the interval lies wholly above the threshold, none when
// it lies wholly inside the band [-threshold, threshold], `unclear` (with why) otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/figures.hpp"
#include "model/steps_record.hpp"

namespace sweep {

// The least jump `steps` names by default, in microseconds: above this VM's spread of paired windows (a few
// hundredths of a microsecond) and below the protocol switches it is meant to find (more than one microsecond).
inline constexpr double default_step_threshold_us = 0.3;

// The sizes of the coarse sweep between `from` and `to` (both included): every whole size 0 to 16, then
// `per_octave` sizes an octave, spaced evenly on a log scale, each once, in ascending order.
std::vector<std::int64_t> search_grid(std::int64_t from, std::int64_t to, int per_octave = 8);

// Rounds of alternated windows: rounds[r][k] is the latency (us) of the k-th size in round r.
using Rounds = std::vector<std::vector<double>>;

// The column of size k of every round.
std::vector<double> column(const Rounds &rounds, std::size_t k);

// "step", "none", "unclear".
std::string to_string(StepOutcome outcome);

// The coarse sweep's candidates: the intervals (k, k + 1) of `sizes` where the rise, less the rise the neighbouring
// intervals' slope explains (the smaller of the two, never below zero), has a median over the rounds above
// `threshold` and above 10% of the latency there: a pointer only, generous so that a step on a noisy stretch is not
// passed over (each is then narrowed by bisection, whose own measurements decide), and blind to what large messages'
// spread hides. Indices k, ascending.
std::vector<std::size_t> step_candidates(const std::vector<std::int64_t> &sizes, const Rounds &rounds,
                                         double threshold);

// One step of the bisection of [low, high] at mid, from rounds of the three sizes (columns low, mid, high): the
// excess of the lower half's rise over the upper half's, (mid - low) - (high - mid), is the jump for a step in the
// lower half, minus it for one in the upper half, and zero for a straight course.
enum class Half { lower, upper, none, unclear };
struct HalfChoice {
    Half half = Half::unclear;
    Summary excess;  // of the lower half's rise over the upper half's, per round
    std::string reason;
};
HalfChoice choose_half(const Rounds &rounds, double threshold);

// The last step: sizes below and at (columns 0 and 1), the jump judged.
StepJudgement judge_step(const Rounds &rounds, double threshold);

// The rule itself on an interval of a difference: step, none or unclear, and why ("the jump's interval 2.10 to
// 2.41 us lies above 0.30 us").
StepOutcome judge_jump(const Summary &jump, double threshold);
std::string jump_reason(const Summary &jump, double threshold);

// A fall is a rise of the latencies negated: every rule above finds one in the rounds negated, and its figures are
// negated back.
Rounds negated(Rounds rounds);
Summary negated(const Summary &summary);

// Whether a sweep of `run` shows a jump between neighbouring sizes worth a look with `steps`: a size whose median's
// interval lies above the previous size's by more than `threshold` while the rise is more than twice what the
// slope of the intervals either side gives (the smaller one; latency that grows with the size rises in proportion
// to it). The index of the first such size, or -1. `sizes` ascending, `summaries` beside them.
long jump_between_neighbours(const std::vector<std::int64_t> &sizes, const std::vector<Summary> &summaries,
                             double threshold = default_step_threshold_us);

}  // namespace sweep
