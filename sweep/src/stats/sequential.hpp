// When `ab` may stop measuring a size: looks at its pairs, planned before anything is measured, whose error budget
// is split so that the stated confidence holds for the whole sequence of looks.
//
// Measuring until an interval shows a verdict, and looking after every few pairs, would make false verdicts more
// likely with every look: each look's interval may miss the true ratio, and the first miss may be the one that
// stops. So the looks are planned (at `first` pairs, then every `step` pairs, the last at `last`), and the error
// alpha = 1 - confidence is spent over them (Bonferroni with carry-forward): look j may miss with probability at
// most (alpha - spent so far) / (looks left), and spends what its interval's exact coverage misses by (the
// order-statistic intervals of statistics.hpp reach coverages in steps, mostly below the share allowed, and the
// rest is carried to the later looks). A look whose pairs are too few for its share decides nothing and spends
// nothing. The chance that any look's interval misses the true median ratio is at most the sum of the spent
// shares, at most alpha, whatever the data do between the looks; a wrong verdict needs such a miss, so each size's
// verdict holds with the stated confidence however many looks it took.
//
// Defaults of `ab`: looks at 9, 12, 15, 18 and 21 pairs at 95% overall: [min, max] of 9 (99.6%), [x(2), x(11)] of
// 12 (99.4%), [x(3), x(13)] of 15, [x(4), x(15)] of 18 and [x(5), x(17)] of 21 (each about 99.3%); 3.2% spent in all.
#pragma once

#include <cstddef>
#include <vector>

#include "stats/paired.hpp"
#include "stats/statistics.hpp"

namespace sweep {

struct Look {
    std::size_t pairs = 0;    // the look is taken when a size has this many pairs
    double budget = 0.0;      // the chance of a miss this look may spend
    MedianInterval interval;  // its ranks and exact coverage; coverage below 1 - budget: it decides nothing
    bool can_decide() const { return interval.coverage >= 1.0 - budget && interval.lower_rank > 0; }
};

struct LookPlan {
    double confidence = 0.95;  // for the whole sequence of a size's looks
    std::vector<Look> looks;   // in the order of their pairs; never empty

    // The look taken at `pairs` pairs, or nullptr when none is planned there.
    const Look *at(std::size_t pairs) const;
    // The last look taken by `pairs` pairs, or nullptr before the first.
    const Look *latest(std::size_t pairs) const;
    std::size_t first_pairs() const { return looks.front().pairs; }
    std::size_t last_pairs() const { return looks.back().pairs; }
    double spent() const;  // the sum of the looks' misses, at most 1 - confidence
};

// Looks at `first`, first + step, ... and at `last` (last below first is taken as first; step 0 as 1).
LookPlan plan_looks(std::size_t first, std::size_t last, std::size_t step, double confidence = 0.95);

// A size's comparison at a look: the pairs' ratio and difference with the look's interval, and its verdict. The
// verdict is final when it is not `unclear`, or when the look is the plan's last.
PairedComparison compare_at_look(const std::vector<Pair> &pairs, double threshold, const Look &look);

// The stopping rule on a size's pairs in the order measured: the looks the pairs reach are taken in turn, and the
// first that shows a verdict, or the plan's last, ends the size (`complete`, with `pairs_used` pairs and that
// look's comparison). Pairs that reach no such look: not complete, the comparison of the last look reached (none:
// unclear, "no look yet").
struct SequentialVerdict {
    PairedComparison comparison;
    std::size_t pairs_used = 0;
    bool complete = false;
};

SequentialVerdict judge_sequentially(const LookPlan &plan, const std::vector<Pair> &pairs, double threshold);

// The same rule for a size judged as its pairs come, one more each time, whose earlier looks showed no verdict: only
// the look at exactly these pairs, if one is planned there (none: not complete, "no look yet"). judge_sequentially's
// answer then, in one look's work rather than every look's.
SequentialVerdict judge_latest_look(const LookPlan &plan, const std::vector<Pair> &pairs, double threshold);

}  // namespace sweep
