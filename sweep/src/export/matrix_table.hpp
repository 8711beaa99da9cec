// The matrix as a person reads it on a terminal: a triangle with a row for every node but the last and a column for
// every node but the first, each cell the figure its pair is judged on (stats/outliers.hpp: its lower level, with
// fewer than four runs its median), marked by its verdict.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "stats/outliers.hpp"

namespace sweep {

// A pair's cell: its figure in microseconds, followed by "*" when it is slow, "?" when unclear and a space when
// typical; "-" when it was not measured, "x" when it could not be placed.
std::string matrix_cell(const OutlierReport &report, const std::vector<std::pair<std::string, std::string>> &unplaced,
                        const std::string &a, const std::string &b);

std::string format_matrix_table(const std::vector<std::string> &nodes, const OutlierReport &report,
                                const std::vector<std::pair<std::string, std::string>> &unplaced);

// The title above the table (and the Markdown's): what the cells are, the size, the nodes, the marks.
std::string matrix_table_title(const OutlierReport &report, std::int64_t size, const std::string &noun);

}  // namespace sweep
