// The lines `matrix --tails` prints after the matrix: each pair's 99.9th percentile of single round trips beside
// its figure, and the nodes whose tails stand out (stats/noisy_nodes.hpp), or that none does.
#pragma once

#include <string>

#include "stats/noisy_nodes.hpp"

namespace sweep {

// `noun`: "core" or "host".
std::string matrix_tails_text(const NoisyReport &report, const std::string &noun);

}  // namespace sweep
