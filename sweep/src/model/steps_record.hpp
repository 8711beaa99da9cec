// The records of `steps`: the coarse sweep's curve and what became of each interval it pointed at (a step named
// at two neighbouring sizes with the jump across them, or why not), as the search fills them (runner/step_search)
// and its reporters and picture take them. stats/steps judges them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/figures.hpp"

namespace sweep {

// What the step rule says of an interval of the curve (stats/steps.hpp).
enum class StepOutcome { step, none, unclear };

// The last comparison of a bisection: the two sizes' latencies, the jump and the ratio across them, each over the
// rounds, and the outcome with why.
struct StepJudgement {
    StepOutcome outcome = StepOutcome::unclear;
    Summary below;  // latency at the last size before the step
    Summary at;     // latency at the first size at it
    Summary jump;   // at - below, per round
    Summary ratio;  // at / below, per round
    std::string reason;
};

// A point of the curve: a size of the coarse sweep and its latency over the rounds.
struct CurvePoint {
    std::int64_t size = 0;
    Summary latency;
};

// What became of an interval the coarse sweep pointed at.
struct FoundStep {
    StepOutcome outcome = StepOutcome::unclear;  // step: named; none: measured again, no step; unclear: why says
    std::string reason;
    std::int64_t searched_from = 0;  // the coarse sweep's interval
    std::int64_t searched_to = 0;
    std::int64_t below_bytes = 0;  // the narrowest interval reached: the last size before the step
    std::int64_t at_bytes = 0;     // and the first size at it
    int halvings = 0;
    bool falls = false;       // the latency falls at it (a faster protocol beyond the switch): jump below zero
    bool judged = false;      // the bisection reached its end and judged the jump
    StepJudgement judgement;  // of below_bytes against at_bytes, when judged
};

// The search as it stands: handed to the reporters after the coarse sweep and after each candidate.
struct StepSearch {
    std::vector<CurvePoint> curve;
    std::vector<FoundStep> steps;  // one a candidate, ascending, as far as the search went
    bool complete = false;         // false: a window failed and the search stopped there
};

}  // namespace sweep
