// The lines of `matrix --tails` under the outlier report, on standard output and in the Markdown: each pair's 99.9th
// percentile of single round trips beside its figure, and the nodes whose tails stand out (stats/noisy_nodes.hpp),
// or that none does.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "stats/noisy_nodes.hpp"

namespace sweep {

// `noun`: "core" or "host". Up to `listed` pairs, every pair; beyond, only the pairs whose tail is not typical, up
// to `listed` of them, and how many more there are.
std::string matrix_tails_text(const NoisyReport &report, const std::string &noun,
                              std::size_t listed = std::numeric_limits<std::size_t>::max());

}  // namespace sweep
