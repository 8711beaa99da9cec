// The figures the statistics give a set of runs, as the records hold them and the files write them: a summary, the
// levels the runs fall into, the pairs of a paired comparison and its verdict. stats/ computes them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sweep {

// The summary of a set of runs (stats/statistics.hpp): its median with the median's interval.
struct Summary {
    std::size_t count = 0;
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
    double ci_low = 0.0;
    double ci_high = 0.0;
    double ci_coverage = 0.0;
    // Beside the median, for readers used to them: the mean and the sample standard deviation (n - 1; 0 for one
    // sample). A run disturbed by another job moves both, which the median and its interval resist.
    double mean = 0.0;
    double stddev = 0.0;
};

// The levels a set of runs falls into (stats/levels.hpp).
struct Level {
    double median = 0.0;  // the level's figure
    std::size_t runs = 0;
    double share = 0.0;  // runs / all runs
};

struct Levels {
    std::size_t runs = 0;
    bool too_few = false;           // fewer than min_runs_for_levels runs: no level found or ruled out
    std::vector<Level> levels;      // lowest first; empty when too few, or when every run is a stray
    std::vector<double> strays;     // the runs in no level, in the order measured
    std::vector<int> level_of_run;  // per run, in the order given: index into `levels`, or -1 for a stray
    // A figure the flips do not move, for telling pairs apart: the lowest level's median (the median of all runs
    // when there is no level). Runs spread over time meet the low level sometimes, and a core that is slower moves its
    // pairs' low level as well as their high one.
    double robust = 0.0;
};

// A verdict of a comparison (stats/verdict.hpp).
enum class Change { same, regressed, improved, unclear };

// One pair's figures (positive, in us); `now` is the new variant's.
struct Pair {
    double base = 0.0;
    double now = 0.0;
};

// The paired comparison of two variants (stats/paired.hpp).
struct PairedComparison {
    std::size_t pairs = 0;
    double ratio = 0.0;  // median of now / base
    double ratio_low = 0.0;
    double ratio_high = 0.0;
    double difference = 0.0;  // median of now - base, us
    double difference_low = 0.0;
    double difference_high = 0.0;
    double coverage = 0.0;  // of each of the two intervals
    Change verdict = Change::unclear;
    std::string reason;
};

// Median of the samples: the middle one, or the mean of the two middle ones.
double median_of(std::vector<double> samples);

// The sample of 1-based `rank` in sorted order (1: the least), selected in linear time; `samples` is reordered.
double order_statistic(std::vector<double> &samples, std::size_t rank);

}  // namespace sweep
