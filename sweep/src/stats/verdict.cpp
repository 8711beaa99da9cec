#include "stats/verdict.hpp"

#include <fmt/format.h>

#include "stats/statistics.hpp"

namespace sweep {

std::string to_string(Change change)
{
    switch (change) {
    case Change::same:
        return "same";
    case Change::regressed:
        return "REGRESSED";
    case Change::improved:
        return "improved";
    case Change::inconclusive:
        return "inconclusive";
    }
    return "?";
}

Change judge_ratio(double low, double high, double threshold)
{
    if (low > 1.0 + threshold) {
        return Change::regressed;
    }
    if (high < 1.0 - threshold) {
        return Change::improved;
    }
    return Change::same;
}

std::string ratio_reason(double low, double high, double threshold)
{
    const std::string interval = fmt::format("the ratio's interval [{:.3f}, {:.3f}]", low, high);
    switch (judge_ratio(low, high, threshold)) {
    case Change::regressed:
        return fmt::format("{} lies above {:.3f}", interval, 1.0 + threshold);
    case Change::improved:
        return fmt::format("{} lies below {:.3f}", interval, 1.0 - threshold);
    default:
        return fmt::format("{} overlaps {:.3f} to {:.3f}", interval, 1.0 - threshold, 1.0 + threshold);
    }
}

std::size_t samples_for(double confidence)
{
    // The coverage of [min, max] is 1 - 2^(1-n): every confidence below 1 is reached by some n. The bound keeps
    // a confidence of 1 or more from running for ever.
    std::size_t n = 1;
    while (n < 1000 && median_interval(n, confidence).coverage < confidence) {
        ++n;
    }
    return n;
}

std::string percent(double fraction)
{
    return fmt::format("{:.1f}%", fraction * 100.0);
}

}  // namespace sweep
