// The verdict of a comparison, from a confidence interval of the ratio new/base: shared by the paired comparison
// of interleaved runs and the comparison of saved sweeps, so that both say the same thing for the same interval.
#pragma once

#include <cstddef>
#include <string>

namespace sweep {

// `inconclusive` is for samples that cannot carry a verdict at all (too few, or levels on a single sweep);
// `same` is a verdict: the interval reaches into the band of no change.
enum class Change { same, regressed, improved, inconclusive };

std::string to_string(Change change);

// Regressed when the interval [low, high] of the ratio lies wholly above 1 + threshold, improved when wholly below
// 1 - threshold, the same otherwise (the interval then overlaps that band). `threshold` is a fraction: 0.05 is 5%.
Change judge_ratio(double low, double high, double threshold);

// The reason for judge_ratio's verdict in words, e.g. "the ratio's interval [1.21, 1.35] lies above 1.05".
std::string ratio_reason(double low, double high, double threshold);

// The fewest samples whose median interval (statistics.hpp) reaches `confidence`: 6 for 95%.
std::size_t samples_for(double confidence);

// A coverage or confidence as a person reads it: 0.9375 is "93.8%".
std::string percent(double fraction);

}  // namespace sweep
