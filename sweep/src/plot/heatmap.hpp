// The matrix as a picture: a heatmap of the figure each pair is judged on (stats/outliers.hpp: its lower level, with
// fewer than four runs its median), the one the table shows, drawn by gnuplot, both halves filled so each row reads
// as "this node against every other".
//
// The colours are centred on the typical pair (the judgement's reference figure): white is typical, red slower,
// blue faster, on the logarithm of the figure over the typical one, so that one fast pair does not turn every
// typical pair dark; the colour bar names the typical figure and the slow boundary in microseconds.
//
// Up to heatmap_vector_nodes nodes each cell is a rectangle of its own (crisp in any viewer, an SVG's cells vector
// rectangles), the value printed in each cell while the cells are large enough to hold it (dark text on light cells,
// light text on dark ones) with the table's marks (* slow, ? unclear), slow pairs framed, the diagonal (a node with
// itself, never measured) hatched. Past that (a cluster's allocation) the cells are one raster of a whole number of
// pixels a pair, at least one, drawn at its own size (never stretched, so never blurred) and handed to gnuplot as
// binary floats, not as text: a slow node shows as a line across the picture, a slow switch as a block, the node
// names along the axes thinned to what can be read. Pairs not measured are grey.
//
// With matrix --tails the heatmap can show the tail instead (HeatmapShows::tail): each pair's 99.9th percentile of
// single round trips, drawn from stats/noisy_nodes.hpp's tails_as_outlier_report as the figures are, centred on
// the typical pair's 99.9th, the pairs whose tail stands out framed and marked *.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "stats/outliers.hpp"

namespace sweep {

// Up to this many nodes the cells are drawn one by one; past it, as a raster.
inline constexpr std::size_t heatmap_vector_nodes = 100;

// The order of the nodes along the axes: as listed (the cores or hosts as given: the hostfile's, the allocation's
// order, so that the nodes of a switch stay together), or by each node's typical figure (the median of its pairs'),
// fastest first, so that the slow nodes gather at the end.
enum class HeatmapOrder { listed, figure };

// What the cells show, which names the picture's title, colour bar and legend: the figure each pair is judged on,
// or its 99.9th percentile of single round trips (the report handed over then is the tails').
enum class HeatmapShows { figure, tail };

// The side of the square of cells, in pixels, for `nodes` nodes.
int heatmap_side(std::size_t nodes);

// The colour of the palette at `t` (0 the fastest end of the scale, 0.5 the typical pair, 1 the slowest end) as
// 0xRRGGBB, and whether text on it must be light to be read.
unsigned palette_colour(double t);
bool needs_light_text(unsigned rgb);

// The nodes' indices in the order they are drawn, top to bottom and left to right.
std::vector<std::size_t> heatmap_order(const std::vector<std::string> &nodes, const OutlierReport &report,
                                       HeatmapOrder order);

// The gnuplot script that draws the heatmap as a `format` ("svg" or "png") picture on gnuplot's standard output
// (data inline: text up to heatmap_vector_nodes nodes, binary past it). `noun` names the nodes.
std::string heatmap_script(const std::vector<std::string> &nodes, const OutlierReport &report,
                           const std::string &format, const std::string &noun,
                           HeatmapOrder order = HeatmapOrder::listed, HeatmapShows shows = HeatmapShows::figure);

// Two matrices of the same nodes, before and after, side by side on one colour scale (centred on the typical median
// of the one before), each panel drawn as heatmap_script draws one, its file in its subtitle.
std::string side_by_side_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                        const std::vector<PairRecord> &after, const std::string &format,
                                        const std::string &noun, const std::string &before_name,
                                        const std::string &after_name);

// Two matrices of the same nodes, before and after (a cluster's maintenance, a change of the MPI library), as one
// heatmap of each pair's ratio after/before of the medians: a diverging palette centred on 1 (blue faster, red
// slower) over the ratio's logarithm, one scale both ways, the ratio printed in each cell while the cells hold it,
// a pair measured in only one of them left grey. `before_name` and `after_name` (the files) go in the subtitle.
std::string change_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                  const std::vector<PairRecord> &after, const std::string &format,
                                  const std::string &noun, const std::string &before_name,
                                  const std::string &after_name);

// Draws it through gnuplot into `output` (.svg or .png); returns success, or the driver's status with a message on
// `err` (picture_failed too when `output` names no picture format).
ExitStatus draw_heatmap(const std::vector<std::string> &nodes, const OutlierReport &report, const std::string &output,
                        const std::string &noun, std::ostream &err, HeatmapOrder order = HeatmapOrder::listed,
                        HeatmapShows shows = HeatmapShows::figure);

}  // namespace sweep
