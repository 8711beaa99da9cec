// The matrix of medians as a person reads it on a terminal: a triangle with a row for every node but the last
// and a column for every node but the first, each cell the median one-way latency of that pair.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "files/matrix_record.hpp"

namespace sweep {

// A pair's cell: its median in microseconds, "-" when it was not measured, "x" when it could not be placed.
std::string format_matrix_table(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                                const std::vector<std::pair<std::string, std::string>> &unplaced);

}  // namespace sweep
