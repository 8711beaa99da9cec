// The matrix as a person reads it on a terminal (and in the Markdown). Up to grid_node_limit nodes: a triangle with a
// row for every node but the last and a column for every node but the first, each cell the figure its pair is judged
// on (stats/outliers.hpp: its lower level, with fewer than four runs its median), marked by its verdict. Beyond, a
// grid no terminal shows: a row per node instead, its typical figure and how many of its pairs stand out (the
// pairs themselves stay in the files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/outliers.hpp"

namespace sweep {

// The most nodes whose matrix is shown as a grid.
inline constexpr std::size_t grid_node_limit = 24;

// How many pairs the report's lists name at most beyond grid_node_limit nodes.
inline constexpr std::size_t listed_pairs_at_scale = 20;

// Whether the matrix of `nodes` nodes is shown as a grid.
inline bool shown_as_grid(std::size_t nodes)
{
    return nodes <= grid_node_limit;
}

// The cell of the pair of nodes i and j: its figure in microseconds, followed by "*" when it is slow, "?" when
// unclear and a space when typical; "-" when it was not measured, "x" when it could not be placed (`unplaced`: per
// pair of the matrix, in unordered_index_pairs order; may be empty).
std::string matrix_cell(const MatrixJudgement &judgement, const std::vector<bool> &unplaced, std::size_t i,
                        std::size_t j);

std::string format_matrix_table(const MatrixJudgement &judgement, const std::vector<bool> &unplaced);

// The title above the table (and the Markdown's): what the cells are, the size, the nodes, the marks.
std::string matrix_table_title(const OutlierReport &report, std::int64_t size, const std::string &noun);

// The per-node summary: its title, its header and a row per node (node, pairs measured, typical figure, slow,
// unclear, and "yes" under "stands out" for a node the report names), and the whole as the terminal shows it.
std::string node_summary_title(std::int64_t size, const std::string &noun);
std::vector<std::string> node_summary_header(const std::string &noun);
std::vector<std::vector<std::string>> node_summary_rows(const MatrixJudgement &judgement);
std::string format_node_summary(const MatrixJudgement &judgement, const std::string &noun);

}  // namespace sweep
