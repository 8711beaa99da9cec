// The slow links of a matrix: the pairs whose median exceeds the median of all pairs by more than a threshold,
// and the cores or hosts that appear in most of them.
#pragma once

#include <string>
#include <vector>

#include "files/matrix_record.hpp"

namespace sweep {

struct NodeCount {
    std::string node;
    int pairs = 0;  // how many of the slow pairs it is in
};

struct OutlierReport {
    double median_of_pairs_us = 0.0;  // the median of the pairs' medians
    double threshold = 0.25;          // a fraction: 0.25 is 25%
    std::size_t pair_count = 0;
    std::vector<PairRecord> slow;     // slowest first
    std::vector<NodeCount> frequent;  // the nodes in the most slow pairs (ties all listed), in list order
};

// `threshold` is a fraction (0.25 for 25%).
OutlierReport find_outliers(const std::vector<PairRecord> &pairs, double threshold);

// The report as a person reads it; `noun` names the nodes ("core", "host").
std::string format_outlier_report(const OutlierReport &report, const std::string &noun);

}  // namespace sweep
