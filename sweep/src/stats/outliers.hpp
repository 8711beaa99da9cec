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
//  - A pair stands out when its figure exceeds the median of all pairs' figures by more than the threshold.
//  - A pair whose lower level lies at the upper level of the pairs that flip (the median of their second level)
//    is not called slow: its runs may only have missed the lower level. It is counted apart.
//  - A core (or host) stands out when two thirds of its pairs or more exceed the threshold: one slow core makes all
//    its pairs slow, while a slow link between two nodes makes one pair of each slow, and a pair that only missed
//    the lower level one more. The exemption above is for pairs on no such node.
#pragma once

#include <string>
#include <vector>

#include "files/matrix_record.hpp"
#include "stats/levels.hpp"

namespace sweep {

struct JudgedPair {
    PairRecord pair;
    Levels levels;           // of all its runs, as reported
    double figure_us = 0.0;  // the figure it is judged on, its lower level
};

struct SlowNode {
    std::string node;
    int slow_pairs = 0;  // how many of its pairs stand out
    int pairs = 0;       // how many of its pairs were measured
};

struct OutlierReport {
    double reference_us = 0.0;  // the median of the pairs' figures
    double threshold = 0.25;    // a fraction: 0.25 is 25%
    std::size_t pair_count = 0;
    std::size_t flipping = 0;            // pairs whose runs fall into two levels or more
    double upper_level_us = 0.0;         // the median of the flipping pairs' second level; 0 when none flips
    std::vector<JudgedPair> slow;        // the pairs that stand out, slowest first
    std::vector<JudgedPair> upper_only;  // above the threshold, but seen at the upper level only (not slow)
    std::vector<SlowNode> slow_nodes;    // in list order of first appearance
};

// `threshold` is a fraction (0.25 for 25%).
OutlierReport find_outliers(const std::vector<PairRecord> &pairs, double threshold);

// The report as a person reads it; `noun` names the nodes ("core", "host").
std::string format_outlier_report(const OutlierReport &report, const std::string &noun);

}  // namespace sweep
