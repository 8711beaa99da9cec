// The matrix as a picture: a heatmap of the figure each pair is judged on (stats/outliers.hpp: its lower level, with
// fewer than four runs its median), the one the table shows, drawn by gnuplot, both halves filled so each row reads
// as "this node against every other", the value printed in each cell while the cells are large enough to hold it
// (dark text on light cells, light text on dark ones) with the table's marks (* slow, ? unclear), slow pairs framed,
// the diagonal (a node with itself, never measured) hatched, the picture growing with the number of nodes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "stats/outliers.hpp"

namespace sweep {

// The side of the square of cells, in pixels, for `nodes` nodes.
int heatmap_side(std::size_t nodes);

// The colour of the palette at `t` (0 the lowest figure, 1 the highest) as 0xRRGGBB, and whether text on it must
// be light to be read.
unsigned palette_colour(double t);
bool needs_light_text(unsigned rgb);

// The gnuplot script that draws the heatmap as a `format` ("svg" or "png") picture on gnuplot's standard output
// (data inline). `noun` names the nodes.
std::string heatmap_script(const std::vector<std::string> &nodes, const OutlierReport &report,
                           const std::string &format, const std::string &noun);

// Two matrices of the same nodes, before and after, side by side on one colour scale (the lowest median of either
// to the highest), each panel as heatmap_script draws one, its file in its subtitle.
std::string side_by_side_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                        const std::vector<PairRecord> &after, const std::string &format,
                                        const std::string &noun, const std::string &before_name,
                                        const std::string &after_name);

// Two matrices of the same nodes, before and after (a cluster's maintenance, a change of the MPI library), as one
// heatmap of each pair's ratio after/before of the medians: a diverging palette centred on 1 (blue faster, red
// slower) over the ratio's logarithm, one scale both ways, the ratio printed in each cell while the cells hold it,
// a pair measured in only one of them left blank. `before_name` and `after_name` (the files) go in the subtitle.
std::string change_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                  const std::vector<PairRecord> &after, const std::string &format,
                                  const std::string &noun, const std::string &before_name,
                                  const std::string &after_name);

// Draws it through gnuplot into `output` (.svg or .png); returns 0, or the driver's status with a message on `err`.
int draw_heatmap(const std::vector<std::string> &nodes, const OutlierReport &report, const std::string &output,
                 const std::string &noun, std::ostream &err);

}  // namespace sweep
