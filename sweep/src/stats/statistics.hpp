// Per-key summary of repeated runs: min, median, max and a distribution-free confidence interval of the median
// from order statistics (binomial with p = 1/2).
#pragma once

#include <cstddef>
#include <vector>

#include "model/figures.hpp"

namespace sweep {

// The interval [x(lower), x(upper)] (1-based ranks of the sorted sample) and the probability that it holds the
// true median.
struct MedianInterval {
    std::size_t lower_rank = 0;
    std::size_t upper_rank = 0;
    double coverage = 0.0;
};

// The narrowest symmetric interval whose coverage reaches `confidence`; when n is too small for that, the widest
// one there is, [min, max], with the coverage it reaches (5 samples: 93.75%). n = 0 gives ranks 0 and coverage 0.
MedianInterval median_interval(std::size_t n, double confidence = 0.95);

// Summary of the samples (any order). An empty sample gives a zero summary with count 0.
Summary summarize(std::vector<double> samples, double confidence = 0.95);

}  // namespace sweep
