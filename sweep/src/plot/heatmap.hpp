// The matrix as a picture: a heatmap of the pairs' medians drawn by gnuplot, both halves filled so each row reads
// as "this node against every other", the value printed in each cell while the cells are large enough to hold it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "files/matrix_record.hpp"

namespace sweep {

// The gnuplot script that draws the heatmap into `output` (.svg or .png; data inline). `noun` names the nodes.
std::string heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                           const std::string &output, const std::string &noun);

// Draws it through gnuplot; returns 0, or 3 with a message on `err` when gnuplot is missing or fails.
int draw_heatmap(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs, const std::string &output,
                 const std::string &noun, std::ostream &err);

}  // namespace sweep
