// When a matrix may stop measuring a pair: a few runs of every pair first, then more only for the pairs that cannot
// say yet, at looks planned before anything is measured (stats/sequential's plan_looks: at `first` runs, every
// `step` runs after, the last at `most`).
//
// Each pair's verdict is judged at each look it reaches, and the first look that shows `typical`, `spell` (what
// stood out in one stretch of the matrix's time only), or `slow` after the first pass, ends its measuring;
// `unclear`, and a pair seen slow in the first pass only (measured again later, in a pass of its own, since a spell
// may last a whole pass), go on to the next look, up to the last. So that a verdict keeps its confidence however many
// looks it took, the error is split evenly over the looks (Bonferroni): every look's interval must reach 1 - (1 -
// confidence) / looks, and a pair whose runs at its lower level are too few for that says nothing at that look; at the
// last look it is judged on what its interval reaches, as a matrix without looks judges every pair (95%, or [min,
// max] with its coverage, which the files give), so that a pair whose lower level holds few of its runs still gets a
// verdict.
// Spending evenly rather than carrying the unspent share on, as ab's looks do, because a pair is judged on the runs at
// its lower level, a share of its runs that the plan cannot know: what such an interval spends is not known before the
// look. A false verdict needs one of the pair's intervals to miss its figure, at most the sum of the looks' shares,
// whatever the runs do between looks. The boundary the intervals are held against is the typical pair's at each look,
// itself measured; that it moves between looks is not in the sum.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/matrix_record.hpp"
#include "stats/outliers.hpp"
#include "stats/sequential.hpp"

namespace sweep {

struct MatrixLooks {
    LookPlan plan;  // the looks' runs a pair: plan.looks[j].pairs

    std::size_t first() const { return plan.first_pairs(); }
    std::size_t most() const { return plan.last_pairs(); }
    // The confidence each look's intervals reach: 1 - (1 - plan.confidence) / looks.
    double look_confidence() const;
    // That confidence, the last look's runs and the pairs seen slow in their first pass (per pair of the matrix),
    // as the judgement takes them.
    LookRule rule(std::vector<char> seen_slow = {}) const
    {
        return {look_confidence(), most(), std::move(seen_slow), true};
    }
    // The runs of the next look after `runs` (the last look's when none is after).
    std::size_t next_after(std::size_t runs) const;
};

// Looks at `first`, first + step, ..., and `most` runs a pair (most below first is taken as first, step 0 as 1),
// each pair's verdict at `confidence` over all its looks.
MatrixLooks plan_matrix_looks(std::size_t first, std::size_t most, std::size_t step, double confidence = 0.95);

// The runs each of `pairs` (the matrix's, judged in `judgement` by looks.rule()) should have when the
// next pass ends: `first` for a pair below it; the next look's for a pair whose verdict is unclear, or slow with the
// first pass's runs only, and that has not reached the last look; its own runs for a pair that is done (typical,
// spell, slow after the first pass, or at the last look).
// `left_out`: pairs not to measure more (excluded nodes, pairs that could not be placed), which keep their runs.
std::vector<std::size_t> runs_wanted(const MatrixLooks &looks, const MatrixJudgement &judgement,
                                     const std::vector<PairRecord> &pairs, const std::vector<char> &left_out);

// Marks in `seen_slow` (per pair of the matrix) the pairs `judgement` names slow with their first pass's runs only,
// which runs_wanted measures again: one no longer slow later met a spell.
void mark_seen_slow(const MatrixLooks &looks, const MatrixJudgement &judgement, const std::vector<PairRecord> &pairs,
                    std::vector<char> &seen_slow);

// What the looks have said of a matrix's runs so far, found again from the runs alone (a resumed file records each
// pair's runs in the order measured, not the looks): the pairs seen slow in their first pass, and the runs each pair
// has when the pass to measure next ends.
struct LooksSoFar {
    std::vector<char> seen_slow;      // per pair of the matrix, as mark_seen_slow left it
    std::vector<std::size_t> wanted;  // per pair: its own runs when it is done
};

// The looks made again as the matrix made them, each pair's runs cut to those it had at each look: judged with the
// pairs seen slow so far, the next look's runs, the pairs seen slow marked, until a look's pass is not complete (a
// matrix stopped within it: that pass is the one to measure, so that a pair is judged only at the looks planned) or
// no pair wants more. A pair short of a look that other pairs went past could not be placed then: it is left out of
// the later looks, as the matrix left it, and wants the runs of the look it missed. `left_out` as runs_wanted's.
// Throws interrupt::Interrupted when a signal arrives meanwhile.
LooksSoFar replay_looks(const MatrixLooks &looks, const std::vector<std::string> &nodes,
                        const std::vector<PairRecord> &pairs, double threshold, const std::vector<char> &left_out);

}  // namespace sweep
