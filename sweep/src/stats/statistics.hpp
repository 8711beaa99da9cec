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

// median_interval's intervals of a sample that grows, asked in rising n (the looks of a plan): each from the last
// in as many steps as n grew, rather than anew, so that a plan of many looks takes moments. The binomial's tail
// is carried by its recurrences and taken anew every few hundred looks (and for small samples): the ranks are
// median_interval's, the coverage within a few units of its last digit.
class GrowingMedianInterval {
public:
    MedianInterval at(std::size_t n, double confidence);

private:
    static constexpr std::size_t exact_below = 2000;    // small samples cost little anew
    static constexpr std::size_t reanchor_every = 256;  // looks between exact anchors
    std::size_t n_ = 0;                                 // the sample the tail is of; 0: none yet
    std::size_t m_ = 0;                                 // the interval's lower rank less one
    double tail_ = 0.0;                                 // P(B <= m) for B ~ Binomial(n, 1/2)
    double term_ = 0.0;                                 // P(B = m)
    std::size_t walked_ = 0;
};

// Summary of the samples (any order). An empty sample gives a zero summary with count 0.
Summary summarize(std::vector<double> samples, double confidence = 0.95);

}  // namespace sweep
