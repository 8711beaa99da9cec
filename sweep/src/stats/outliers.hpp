// The slow links of a matrix, judged on figures that the machine's flips do not move.
//
// On a machine whose latency flips between levels (a VM whose host moves the virtual CPUs), a pair's median says
// mostly which level its runs happened to meet, and a matrix of medians names different pairs each time. So each
// pair is judged on its lower level: a slower core raises its pairs' lower level as well as their upper one, while
// a pair that merely met the upper level more often keeps the same lower level. The lower level is the lowest
// level find_levels sees in the lower half of the pair's runs (the middle run included), where the runs disturbed
// by other jobs, far above the upper level and sometimes a third of them, cannot hide it; with fewer than four
// runs, the pair's median.
//
// Each pair's figure comes with the distribution-free interval of its median (statistics.hpp) over the runs at that
// lower level (all its runs below four), the narrowest reaching 95%, or [min, max] with the coverage it reaches;
// the verdict follows the one rule of every verdict (verdict.hpp), against the typical pair:
//  - the typical pair's figure is the median of all pairs' figures, or, when pairs flip, the median of the
//    figures at the lowest level those figures fall into: the pairs of sound cores meet the lower level in spells
//    of their own, and a busy matrix where most never met it has its median at the upper level, against which a
//    core 0.3 us slower at the lower level does not stand out; the boundary of a slow pair lies above it by more
//    than the threshold and by more than floor_us (0.1 us), so that a difference inside the spread of the lower
//    levels themselves (0.17 against 0.22 us) is no link fault;
//  - the machine's upper level is the range (and the median) of the first levels above the boundary of the pairs
//    that flip from a figure at or below it (a slow core's pairs flip between levels of their own, above both; runs
//    slowed by other jobs make levels far above the upper one);
//  - `slow`: the interval lies wholly above the boundary and does not reach within half a level's step of the
//    upper level's range; `typical`: wholly at or below the boundary; `unclear` otherwise: it reaches over the
//    boundary, or it lies at the upper level (the pair may only have missed the lower level, as the pairs of a virtual
//    CPU kept apart from the rest for the whole matrix do, while a slow core moves its pairs off both levels), or no
//    run at any level;
//  - a core (or host) stands out when two thirds of its pairs or more are slow: one slow core makes all its pairs
//    slow, while a slow link between two nodes makes one pair of each slow;
//  - measured in passes (with looks, below), a fault persists, and a spell of the machine (a virtual CPU kept apart,
//    another job for a few seconds) does not. A pair whose interval lies wholly above the boundary is `slow` only
//    when each half of its runs, in the order measured (windows spread over the matrix's time, in other rounds),
//    stands out on its own lower level too; a pair seen slow in its first pass is measured again in a later one, and
//    one that is then no longer slow is `spell` (so is one above whose halves disagree): what stood out in one stretch
//    of the matrix's time only, which is no verdict of a fault. The lower level itself already leaves out what stood
//    out in fewer than half of a pair's runs. A node whose pairs would stand out with the spell pairs counted, and not
//    without, is named as standing out in a spell, never as slow. A matrix whose pairs all get --repeats runs has
//    no spells: a pair above the boundary is slow.
//
// With looks (a matrix measured until each pair can say, stats/matrix_looks.hpp), every pair's interval is the
// narrowest reaching the looks' confidence, and a pair whose runs at its lower level are too few to reach it is
// `unclear` ("more runs needed") before its last look, so that no look stops a pair on an interval short of it; at
// its last look a pair is judged on what its interval reaches, as without looks: 95%, or [min, max] with the
// coverage that reaches (each pair's coverage is in the files).
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/matrix_record.hpp"
#include "stats/levels.hpp"

namespace sweep {

enum class PairVerdict { typical, slow, unclear, spell };

// The looks of a matrix measured until each pair can say: each look's confidence (0: no looks) and the runs of the
// last look.
struct LookRule {
    double confidence = 0.0;
    std::size_t last_runs = 0;
    // Per pair (judge_matrix: of the matrix; find_outliers: of those given): seen slow at an earlier look, in its
    // first pass, and measured again since. One that is no longer slow is `spell`.
    std::vector<char> seen_slow;
    // Measured in passes (--first-repeats): the halves of a pair's runs and its first pass are held against each
    // other, and `spell` is a verdict. Without, every pair is judged on its lower level alone, as a matrix whose pairs
    // all get --repeats runs always was.
    bool in_passes = false;
};

std::string to_string(PairVerdict verdict);

// The absolute floor of a slow pair's excess over the typical pair, in microseconds.
inline constexpr double slow_floor_us = 0.1;

struct JudgedPair {
    PairRecord pair;         // its nodes and size; its runs are left in the matrix's store
    std::size_t runs = 0;    // how many it has
    Levels levels;           // of all its runs, as reported
    double figure_us = 0.0;  // the figure it is judged on, its lower level
    double low_us = 0.0;     // the interval of that figure
    double high_us = 0.0;
    double coverage = 0.0;
    std::size_t figure_runs = 0;  // the runs the figure and its interval are made of
    double median_us = 0.0;       // of all its runs, for reference
    PairVerdict verdict = PairVerdict::unclear;
    std::string why;  // a few words: "lies above 0.274 us", "reaches 0.281 us: more runs needed"
    // The lower levels of the first and the second half of its runs in the order measured (0: not looked at, only
    // a pair wholly above the boundary is): a slow pair stands out in both.
    double first_half_us = 0.0;
    double second_half_us = 0.0;
};

struct SlowNode {
    std::string node;
    int slow_pairs = 0;  // how many of its pairs stand out
    int pairs = 0;       // how many of its pairs were measured
};

struct OutlierReport {
    double reference_us = 0.0;  // the typical pair's figure: the median of the pairs' figures
    double threshold = 0.25;    // a fraction: 0.25 is 25%
    double floor_us = slow_floor_us;
    double boundary_us = 0.0;  // above it a pair is slow: reference + max(threshold * reference, floor)
    std::size_t pair_count = 0;
    std::size_t flipping = 0;       // pairs whose runs fall into two levels or more
    double upper_level_us = 0.0;    // the median of the typical flipping pairs' first level above the boundary; 0: none
    std::vector<JudgedPair> pairs;  // every pair, judged, in the order given
    std::vector<JudgedPair> slow;   // the pairs named slow, slowest first
    std::vector<JudgedPair> upper_only;  // wholly above the boundary, but seen at the upper level only (unclear)
    std::vector<SlowNode> slow_nodes;    // in list order of first appearance
    std::vector<JudgedPair> spell;       // above the boundary in one half of their runs only, slowest first
    std::vector<SlowNode> spell_nodes;   // nodes standing out only with their spell pairs counted as slow
    std::size_t typical = 0;
    std::size_t unclear = 0;  // upper_only among them, not the spell pairs
    LookRule looks;           // with looks, each pair's interval must reach their confidence before the last
};

// `threshold` is a fraction (0.25 for 25%). Near-linear in the pairs; throws interrupt::Interrupted
// (process/interrupt.hpp) when a signal arrives meanwhile.
// `looks`: the confidence every pair's interval must reach before its last look, or the pair is unclear (none:
// 95%, or what [min, max] reaches).
OutlierReport find_outliers(const std::vector<PairRecord> &pairs, double threshold, LookRule looks = {});

// Each node's share of a matrix's judgement.
struct NodeSummary {
    std::string node;
    double typical_us = 0.0;        // the median of its measured pairs' figures (0: none measured)
    std::size_t pairs = 0;          // its pairs measured
    std::size_t slow_pairs = 0;     // those named slow
    std::size_t unclear_pairs = 0;  // those left unclear
    std::size_t spell_pairs = 0;    // those that stood out in one spell only
};

// The place of the pair of nodes i and j (either order, i != j) among unordered_index_pairs(count).
std::size_t matrix_pair_index(std::size_t i, std::size_t j, std::size_t count);

struct NoisyReport;  // stats/noisy_nodes.hpp

// A whole matrix judged once, when it ends (and after a resume), handed to every reporter and to the heatmap: the
// report of its measured pairs, each pair of the matrix found by its nodes' places, and each node's summary; with
// matrix --tails, its tails judged once too (stats/noisy_nodes.hpp's judge_matrix_tails).
struct MatrixJudgement {
    static constexpr std::size_t not_judged = std::numeric_limits<std::size_t>::max();

    std::vector<std::string> nodes;
    OutlierReport report;
    std::vector<std::size_t> judged_of;       // per pair of the matrix: its place in report.pairs, or not_judged
    std::vector<NodeSummary> node_summaries;  // in the order of `nodes`
    // The tails of the same measured pairs, tails->pairs[k] that of report.pairs[k]; null when not timed.
    std::shared_ptr<const NoisyReport> tails;

    // The judged pair of nodes i and j (either order), or nullptr when it was not measured.
    const JudgedPair *at(std::size_t i, std::size_t j) const;
};

// `pairs`: the matrix's, in unordered_index_pairs order of `nodes` (those without runs were not measured). Near-linear
// in the pairs; throws interrupt::Interrupted when a signal arrives meanwhile.
MatrixJudgement judge_matrix(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                             double threshold, LookRule looks = {});

// The report as a person reads it; `noun` names the nodes ("core", "host"). The lists of pairs (slow, unclear)
// name `listed` pairs at most each, and say how many more.
std::string format_outlier_report(const OutlierReport &report, const std::string &noun,
                                  std::size_t listed = std::numeric_limits<std::size_t>::max());

// The judged pair of {a, b} in either order, or nullptr: a search through every pair (MatrixJudgement::at finds a
// matrix's pair at once).
const JudgedPair *find_judged(const OutlierReport &report, const std::string &a, const std::string &b);

}  // namespace sweep
