/*
 * Turns figures measured between pairs of nodes into gnuplot scripts for square heatmaps. Each
 * public script function fills a Panel, whose colours are log2 ratios to a reference or to an
 * earlier figure, then has layout_of compute pixel sizes and panel_script write the axes and
 * cells. Cells are stored by the nodes' listed indices, while a separate order maps each drawn
 * position to such an index, so sorting never moves the data. Small node sets are written as text
 * cells with marks and figures, larger ones as a binary raster. Palette, colour scale and text
 * contrast share one set of stops and must change together.
 */
#include "plot/heatmap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

namespace sweep {
namespace {

// The palette's stops, evenly spaced over the colour scale: the fastest end, typical (the middle), the slowest end.
constexpr unsigned stops[] = {0x2166ac, 0x92c5de, 0xf7f7f7, 0xf4a582, 0xb2182b};

// NaN compares unequal even to itself, so cells are tested with std::isnan. Gnuplot leaves such
// pixels undrawn and the grey rectangle behind them shows.
constexpr float no_cell = std::numeric_limits<float>::quiet_NaN();

// The side of a raster heatmap's square of cells is about this many pixels, at least one a pair.
constexpr std::size_t raster_side = 2000;

// Shift 16 gives red, 8 green, 0 blue: channel(0x2166ac, 8) is 0x66.
unsigned channel(unsigned rgb, int shift)
{
    return (rgb >> shift) & 0xffu;
}

// emplace keeps the first entry, so a name listed twice leads to its first index and the later row
// and column stay empty.
std::unordered_map<std::string, std::size_t> index_of(const std::vector<std::string> &nodes)
{
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        index.emplace(nodes[i], i);
    }
    return index;
}

// A heatmap's panel, every cell by the nodes' indices (row * n + column, both halves), in the order of `nodes`.
struct Panel {
    std::string title;
    std::string subtitle;
    std::string legend;  // the line under the picture: what the marks, frames and greys mean
    std::string cblabel;
    std::string cbtics;         // the colour bar's tics, gnuplot's list
    double widest = 1.0;        // the colour scale runs over [-widest, widest]
    std::vector<float> shown;   // the figure printed in the cell; NaN: not measured
    // Holds log2 of a ratio: +1 is twice the reference, -1 half of it. Values may lie beyond
    // `widest`; they are clamped when the cells are written, not here.
    std::vector<float> colour;  // the cell's place on the colour scale; NaN: not measured
    std::vector<char> mark;     // '*' slow, '?' unclear, '-' neither
    bool frames = false;        // slow cells framed
};

// Each cell starts as not measured, so the code that fills a panel writes only the pairs it has.
Panel empty_panel(std::size_t n)
{
    Panel panel;
    panel.shown.assign(n * n, no_cell);
    panel.colour.assign(n * n, no_cell);
    panel.mark.assign(n * n, '-');
    return panel;
}

// Where a panel goes and how it is drawn: the picture's size and the panel's place in it, in pixels.
struct Layout {
    std::size_t n = 0;
    bool raster = false;
    // Stays 0 when the cells are drawn as text; only raster_cells reads it.
    int cell_px = 0;  // raster: each pair's pixels a side
    int side = 0;     // the square of cells
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int panel_width = 0;
    int width = 0;  // the whole picture
    int height = 0;
    int font = 10;
    std::size_t tic_step = 1;  // a node's name every tic_step nodes
};

// The smallest of 1, 2, 5, 10, 20, 50 and so on that reaches `at_least`: 3 gives 5, 7.2 gives 10,
// and anything up to 1 gives 1, so a loop stepping by the result always advances.
std::size_t nice_step(double at_least)
{
    for (std::size_t scale = 1;; scale *= 10) {
        for (const std::size_t step : {1, 2, 5}) {
            if (static_cast<double>(step * scale) >= at_least) {
                return step * scale;
            }
        }
    }
}

// Works in whole pixels, which panel_frame later turns into fractions of the picture. `order`
// matters only for the names: which of them get a tic depends on where they are drawn.
Layout layout_of(const std::vector<std::string> &nodes, const std::vector<std::size_t> &order, int panels)
{
    Layout layout;
    const std::size_t n = nodes.size();
    layout.n = n;
    layout.raster = n > heatmap_vector_nodes;
    layout.font = n <= 8 ? 13 : n <= 20 ? 12 : 10;
    if (layout.raster) {
        // Integer division gives each pair a whole number of pixels: 300 nodes drawn as a raster
        // get 6 each and a side of 1800. Beyond 2000 nodes the pixel count stays at 1 and the side
        // grows with n.
        layout.cell_px = static_cast<int>(std::max<std::size_t>(1, raster_side / n));
        layout.side = layout.cell_px * static_cast<int>(n);
    } else {
        layout.side = heatmap_side(n);
    }
    // The lower bound of 1 keeps an empty node list from dividing by zero.
    const double cell = static_cast<double>(layout.side) / static_cast<double>(std::max<std::size_t>(n, 1));
    // Names need about 1.8 font sizes each to stay apart. With font 10 and cells of 6 pixels that
    // is 3 cells, which nice_step raises to a name every 5 nodes.
    layout.tic_step = nice_step(std::ceil(layout.font * 1.8 / cell));
    std::size_t longest = 1;
    // Walks the same positions as the tics in panel_frame, so a long name that is not printed
    // reserves no room.
    for (std::size_t i = 0; i < order.size(); i += layout.tic_step) {
        longest = std::max(longest, nodes[order[i]].size());
    }
    // Allows 0.7 of the font size per character, up to 32 characters: a longest name of 20 at font
    // 10 reserves 152 pixels. The same room serves the left and the bottom, where the names are
    // turned upright.
    const int label_px =
        static_cast<int>(static_cast<double>(std::min<std::size_t>(longest, 32)) * layout.font * 0.7) + 12;
    layout.left = label_px + 4 * layout.font + 16;
    layout.right = 14 * layout.font + 90;  // the colour bar, its tics' figures and words, its label
    layout.top = 9 * layout.font;
    layout.bottom = label_px + 6 * layout.font + 16;
    layout.panel_width = layout.left + layout.side + layout.right;
    layout.width = panels * layout.panel_width;
    layout.height = layout.top + layout.side + layout.bottom;
    return layout;
}

// The stops get the positions 0 to 4, which gnuplot stretches over the colour range.
// palette_colour interpolates the same stops linearly, so that the text colour can be chosen
// against what is drawn.
std::string palette_line()
{
    std::string script = "set palette defined (";
    for (std::size_t i = 0; i < std::size(stops); ++i) {
        script += fmt::format("{}{} '#{:06x}'", i ? ", " : "", i, stops[i]);
    }
    return script + ")\n";
}

// Everything of a panel but its cells: titles, margins, axes, tics, colour bar and the grey of cells not measured.
std::string panel_frame(const std::vector<std::string> &nodes, const std::vector<std::size_t> &order,
                        const Panel &panel, const Layout &layout, int panel_index, const std::string &noun)
{
    const std::size_t n = nodes.size();
    // The panel's left edge in the whole picture; the horizontal positions below are offsets from
    // it, which is what sets two panels side by side.
    const double x0 = static_cast<double>(panel_index * layout.panel_width);
    const auto screen_x = [&](double px) { return fmt::format("{:.6f}", px / layout.width); };
    // Layout counts pixels down from the top while gnuplot's screen runs up from the bottom, hence
    // the subtraction: 90 pixels down in a height of 900 is 0.9.
    const auto screen_y = [&](double px) { return fmt::format("{:.6f}", 1.0 - px / layout.height); };
    std::string script = title_lines(panel.title, panel.subtitle, 10);
    script += fmt::format("set lmargin at screen {}\nset rmargin at screen {}\n", screen_x(x0 + layout.left),
                          screen_x(x0 + layout.left + layout.side));
    // Must follow title_lines, which sets a top margin in character heights; the later setting
    // wins, and the cells need the exact pixel position.
    script += fmt::format("set tmargin at screen {}\nset bmargin at screen {}\n", screen_y(layout.top),
                          screen_y(layout.top + layout.side));
    script += "set xlabel " + gnuplot_quoted(noun) + "\nset ylabel " + gnuplot_quoted(noun) + "\n";
    script += "set cblabel " + gnuplot_quoted(panel.cblabel) + "\n";
    script += "unset key\nset tics scale 0\n";
    script += palette_line();
    // Symmetric about 0, so a ratio of 1 lands on the palette's middle stop.
    script += fmt::format("set cbrange [{:.6f}:{:.6f}]\n", -panel.widest, panel.widest);
    script += fmt::format("set colorbox user origin screen {}, screen {} size screen {}, screen {}\n",
                          screen_x(x0 + layout.left + layout.side + 20), screen_y(layout.top + layout.side),
                          fmt::format("{:.6f}", 28.0 / layout.width),
                          fmt::format("{:.6f}", 1.0 * layout.side / layout.height));
    script += "set cbtics (" + panel.cbtics + ")\n";
    // Cells are centred on whole numbers, so the axes reach half a cell further: 4 nodes span -0.5
    // to 3.5. The y range runs backwards to put the first node at the top.
    script += fmt::format("set xrange [-0.5:{}.5]\nset yrange [{}.5:-0.5]\n", n - 1, n - 1);
    std::string tics;
    for (std::size_t i = 0; i < n; i += layout.tic_step) {
        // The tic sits at the drawn position i, while its name is looked up through `order`, as
        // the cells are.
        tics += fmt::format("{}{} {}", i ? ", " : "", gnuplot_quoted(nodes[order[i]]), i);
    }
    script += fmt::format("set xtics ({}) rotate by 90 right\nset ytics ({})\n", tics, tics);
    // Cells not measured show the grey behind the cells.
    script += "set object 1 rectangle from graph 0, graph 0 to graph 1, graph 1 behind fillcolor rgb '#d4d4d4' "
              "fillstyle solid 1.0 noborder\n";
    // Tag 2 leaves the subtitle's label 1 in place.
    script += "set label 2 " + gnuplot_quoted(panel.legend) +
              fmt::format(" at screen {}, screen {} center font ',10' textcolor rgb '#555555'\n",
                          screen_x(x0 + layout.panel_width / 2.0), screen_y(layout.height - 1.2 * layout.font));
    return script;
}

// Maps [-widest, widest] onto the palette's 0 to 1. With widest 2, a colour of 1 becomes 0.75, the
// fourth stop, and gets black text.
unsigned text_colour(const Panel &panel, float colour)
{
    return needs_light_text(palette_colour((colour / panel.widest + 1.0) / 2.0)) ? 0xffffffu : 0x000000u;
}

// The cells one by one: a data block of "column row shown text mark colour", drawn as rectangles (`with image
// pixels`), the diagonal hatched, slow cells framed, the figures printed while the cells hold them.
std::string vector_cells(const std::vector<std::size_t> &order, const Panel &panel, const Layout &layout,
                         const std::string &tag)
{
    const std::size_t n = layout.n;
    std::string script = fmt::format("$cells{} << EOD\n", tag);
    std::string slow;
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            // `order` is applied to both row and column here, so the panel's vectors stay in
            // listed order whatever the drawing order.
            const std::size_t at = order[row] * n + order[column];
            const float colour = panel.colour[at];
            if (row == column || std::isnan(colour)) {
                // Still six fields, so the columns keep their places and the image grid has no
                // gaps. The label expression below looks for the text NaN in column 3 and prints
                // nothing there.
                script += fmt::format("{} {} NaN 0 - NaN\n", column, row);
                continue;
            }
            // Clamped before the text colour is chosen, so the contrast is judged on the end
            // colour that the cell really shows.
            const float shown_colour = std::clamp<float>(colour, -panel.widest, panel.widest);
            script += fmt::format("{} {} {:.6f} {} {} {:.6f}\n", column, row, panel.shown[at],
                                  text_colour(panel, shown_colour), panel.mark[at], shown_colour);
            if (panel.frames && panel.mark[at] == '*') {
                slow += fmt::format("{} {}\n", column, row);
            }
        }
    }
    script += fmt::format("EOD\n$diagonal{} << EOD\n", tag);
    for (std::size_t i = 0; i < n; ++i) {
        script += fmt::format("{} {}\n", i, i);
    }
    script += "EOD\n";
    // Later plot elements cover earlier ones: cells first, then the hatching, frames and figures.
    // The half-widths of 0.5 make each diagonal box fill its cell exactly.
    script += fmt::format("plot $cells{} using 1:2:6 with image pixels, \\\n"
                          "     $diagonal{} using 1:2:(0.5):(0.5) with boxxyerror fillstyle pattern 4 border lc rgb "
                          "'#aaaaaa' lc rgb '#aaaaaa'",
                          tag, tag);
    // With no slow cells neither the block nor its plot element is written, so gnuplot is never
    // asked to plot an empty block.
    if (!slow.empty()) {
        // The block goes in front of the script because it must be defined before the plot
        // command, which is one command continued over several lines and cannot be interrupted.
        // Half-widths of 0.46 keep the frames of neighbouring cells apart.
        script = fmt::format("$slow{} << EOD\n{}EOD\n", tag, slow) + script +
                 fmt::format(", \\\n     $slow{} using 1:2:(0.46):(0.46) with boxxyerror fillstyle empty border lc rgb "
                             "'#222222' lc rgb '#222222' lw 3",
                             tag);
    }
    if (n <= 20) {
        // Column 4 holds the text's RGB value as a decimal number. A slow cell of 0.648 prints as
        // 0.65*, and a mark of '-' adds nothing.
        script += fmt::format(", \\\n     $cells{} using 1:2:(strcol(3) eq 'NaN' ? '' : sprintf('%.2f%s', $3, "
                              "strcol(5) eq '-' ? '' : strcol(5))):4 with labels textcolor rgb variable font ',{}'",
                              tag, n <= 8 ? 12 : 9);
    }
    return script + "\n";
}

// The cells as one raster of cell_px pixels a pair, drawn at its own size: gnuplot reads it as binary floats
// straight after the plot command.
std::string raster_cells(const std::vector<std::size_t> &order, const Panel &panel, const Layout &layout)
{
    const std::size_t n = layout.n;
    const std::size_t px = static_cast<std::size_t>(layout.cell_px);
    const std::size_t side = n * px;
    // The width of one pixel in axis units, where a pair is 1 wide.
    const double step = 1.0 / static_cast<double>(px);
    // The origin names the centre of the first pixel, so it lies half a pixel inside the edge:
    // with 4 pixels a pair the step is 0.25 and the origin -0.375, which puts the image's edge at
    // -0.5, in line with the axes.
    std::string script =
        fmt::format("plot '-' binary array=({},{}) format='%float' origin=({:.6f},{:.6f}) dx={:.6f} dy={:.6f} "
                    "with image\n",
                    side, side, -0.5 + step / 2.0, -0.5 + step / 2.0, step, step);
    std::vector<float> line(side);
    const std::size_t begin = script.size();
    // Makes room for all the floats at once; 1800 pixels a side take 12,960,000 bytes. The string
    // must not grow after this, as `out` points into its buffer. The raw bytes may include zeros,
    // so the script has to be handled by its length, not as a C string.
    script.resize(begin + side * side * sizeof(float));
    char *out = script.data() + begin;
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            const std::size_t at = order[row] * n + order[column];
            // The diagonal is blanked even if it held a value; a raster has no hatching, so it
            // shows the grey.
            const float colour = row == column ? no_cell : panel.colour[at];
            const float drawn = std::isnan(colour) ? no_cell : std::clamp<float>(colour, -panel.widest, panel.widest);
            std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(column * px), px, drawn);
        }
        // One line of pixels is built per row of nodes and copied cell_px times, which makes the
        // cells square.
        for (std::size_t copy = 0; copy < px; ++copy) {
            std::memcpy(out, line.data(), side * sizeof(float));
            out += side * sizeof(float);
        }
    }
    return script;
}

// `tag` names the panel's data blocks apart from another panel's in the same picture.
std::string panel_script(const std::vector<std::string> &nodes, const std::vector<std::size_t> &order,
                         const Panel &panel, const Layout &layout, int panel_index, const std::string &noun,
                         const std::string &tag = "")
{
    // The settings must precede the cells, since gnuplot applies them when it reaches the plot
    // command. For a raster, the data must directly follow that command.
    std::string script = panel_frame(nodes, order, panel, layout, panel_index, noun);
    return script + (layout.raster ? raster_cells(order, panel, layout) : vector_cells(order, panel, layout, tag));
}

// A figure in microseconds with three significant digits, and no exponent: 0.648, 19.6, 1306.
std::string figure_text(double us)
{
    // From 100 up the general format could switch to an exponent, 1306 becoming 1.31e+03, so whole
    // microseconds are printed instead.
    return us >= 100.0 ? fmt::format("{:.0f}", us) : fmt::format("{:.3g}", us);
}

// The colour bar's tics at these ratios to `reference` (those on the scale), named by the figure they stand for;
// the reference and `named` (a boundary) get their words.
std::string ratio_tics(double reference, double widest, const std::vector<double> &ratios, const std::string &unit,
                       const std::string &reference_word, double named, const std::string &named_word)
{
    std::vector<std::pair<double, std::string>> tics;
    // Two tics closer than 0.12 in log2, about 9%, would overprint. A tic at 1.5 gives way to a
    // boundary at 1.45, which is 0.05 away.
    const auto near = [](double x, double y) { return std::abs(std::log2(x) - std::log2(y)) < 0.12; };
    for (const double ratio : ratios) {
        if (std::abs(std::log2(ratio)) > widest + 1e-9 || (ratio != 1.0 && near(ratio, 1.0)) ||
            (named > 0.0 && near(ratio, named))) {
            continue;
        }
        tics.push_back({ratio, figure_text(reference * ratio) + unit});
    }
    // Added whatever the scale, since log2 of 1 is 0 and always lies on it.
    tics.push_back({1.0, fmt::format("{}{} {}", figure_text(reference), unit, reference_word)});
    // `named` of 0 means there is no boundary. The tiny tolerance keeps a tic that falls on the
    // very end of the scale despite rounding.
    if (named > 0.0 && std::abs(std::log2(named)) <= widest + 1e-9) {
        tics.push_back({named, fmt::format("{}{} {}", figure_text(reference * named), unit, named_word)});
    }
    std::string list;
    for (const auto &[ratio, text] : tics) {
        // The label gives microseconds but the position is the log2 ratio: with a reference of
        // 1.2, ratio 2 is labelled 2.4 and placed at 1.
        list += fmt::format("{}{} {:.6f}", list.empty() ? "" : ", ", gnuplot_quoted(text), std::log2(ratio));
    }
    return list;
}

// Leaves out 1, because ratio_tics adds the reference's own tic; listing it here would print it
// twice.
const std::vector<double> tic_ratios = {0.25, 0.5, 0.8, 1.5, 2.0, 3.0, 4.0};

// Takes its own copy because nth_element reorders it. Returns 0 for no figures, which the script
// functions treat as having no reference.
double median_of_figures(std::vector<double> figures)
{
    if (figures.empty()) {
        return 0.0;
    }
    const std::size_t middle = figures.size() / 2;
    std::nth_element(figures.begin(), figures.begin() + static_cast<std::ptrdiff_t>(middle), figures.end());
    double m = figures[middle];
    // After nth_element nothing before the middle is greater than it, so the largest of that part
    // is the other middle value: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
    if (figures.size() % 2 == 0) {
        m = (m + *std::max_element(figures.begin(), figures.begin() + static_cast<std::ptrdiff_t>(middle))) / 2.0;
    }
    return m;
}

// The cells of `pairs` (nodes unknown to `index` and a node with itself left out) through `cell`.
template <typename Pairs, typename Cell>
void fill_cells(const Pairs &pairs, const std::unordered_map<std::string, std::size_t> &index, std::size_t n, Cell cell)
{
    for (const auto &one : pairs) {
        const auto a = index.find(one.first->a);
        const auto b = index.find(one.first->b);
        if (a == index.end() || b == index.end() || a->second == b->second) {
            continue;
        }
        // A pair is measured once but fills both halves: nodes 1 and 3 of 4 set cells 7 and 13. If
        // a pair occurs twice, the later one stands.
        cell(a->second * n + b->second, *one.second);
        cell(b->second * n + a->second, *one.second);
    }
}

std::vector<std::size_t> listed_order(std::size_t n)
{
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    return order;
}

}  // namespace

// 56 pixels a node plus 200, within limits: 5 nodes get the minimum of 640, 20 get 1320, and from
// 33 on the side stays at 2000.
int heatmap_side(std::size_t nodes)
{
    return static_cast<int>(std::clamp<std::size_t>(nodes * 56 + 200, 640, 2000));
}

unsigned palette_colour(double t)
{
    constexpr std::size_t last = std::size(stops) - 1;
    // The middle stop stands in for a value that is not finite, as converting NaN to an index
    // would be undefined.
    const double at = std::clamp(std::isfinite(t) ? t : 0.5, 0.0, 1.0) * static_cast<double>(last);
    // Held to the last segment, so t = 1 gives low 3 and f 1, the final stop, and low + 1 never
    // runs past the array.
    const std::size_t low = std::min(static_cast<std::size_t>(at), last - 1);
    const double f = at - static_cast<double>(low);
    unsigned rgb = 0;
    for (int shift : {16, 8, 0}) {
        const double value = (1.0 - f) * channel(stops[low], shift) + f * channel(stops[low + 1], shift);
        rgb |= static_cast<unsigned>(std::lround(value)) << shift;
    }
    return rgb;
}

// With the present stops only the two ends get white text; their luminances are about 0.13 and
// 0.10, the three between them lie well above the limit.
bool needs_light_text(unsigned rgb)
{
    // Relative luminance of the sRGB colour (ITU-R BT.709 weights on the linearised channels).
    const auto linear = [](unsigned c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double luminance =
        0.2126 * linear(channel(rgb, 16)) + 0.7152 * linear(channel(rgb, 8)) + 0.0722 * linear(channel(rgb, 0));
    // Black text on the colour contrasts more than white text exactly when the luminance is above 0.179.
    return luminance < 0.179;
}

// Returns the listed index of the node at each drawn position. When sorting by figure, each pair
// counts towards both of its nodes, and a node's median over its pairs decides its place.
std::vector<std::size_t> heatmap_order(const std::vector<std::string> &nodes, const OutlierReport &report,
                                       HeatmapOrder order)
{
    std::vector<std::size_t> drawn = listed_order(nodes.size());
    if (order == HeatmapOrder::listed) {
        return drawn;
    }
    const auto index = index_of(nodes);
    std::vector<std::vector<double>> figures(nodes.size());
    for (const JudgedPair &judged : report.pairs) {
        const auto a = index.find(judged.pair.a);
        const auto b = index.find(judged.pair.b);
        if (a != index.end() && b != index.end() && a->second != b->second) {
            figures[a->second].push_back(judged.figure_us);
            figures[b->second].push_back(judged.figure_us);
        }
    }
    // A node with no judged pair keeps infinity and so sorts behind the measured ones.
    std::vector<double> typical(nodes.size(), std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!figures[i].empty()) {
            typical[i] = median_of_figures(std::move(figures[i]));
        }
    }
    // Stable, so nodes with equal medians, the unmeasured included, keep their listed order.
    std::stable_sort(drawn.begin(), drawn.end(), [&](std::size_t x, std::size_t y) { return typical[x] < typical[y]; });
    return drawn;
}

std::string heatmap_script(const std::vector<std::string> &nodes, const OutlierReport &report,
                           const std::string &format, const std::string &noun, HeatmapOrder order, HeatmapShows shows)
{
    const bool tail = shows == HeatmapShows::tail;
    const std::size_t n = nodes.size();
    const std::vector<JudgedPair> &pairs = report.pairs;
    // Also true for an empty report; it only chooses the wording of the subtitle.
    const bool medians = std::all_of(pairs.begin(), pairs.end(), [](const JudgedPair &p) { return p.levels.too_few; });
    Panel panel = empty_panel(n);
    const auto index = index_of(nodes);
    std::vector<double> figures;
    figures.reserve(pairs.size());
    for (const JudgedPair &judged : pairs) {
        figures.push_back(judged.figure_us);
    }
    // The report's own reference comes first, then the median of the figures, then 1, so that the
    // divisions and logarithms below always have a positive divisor.
    double reference = report.reference_us > 0.0 ? report.reference_us : median_of_figures(figures);
    if (!(reference > 0.0)) {
        reference = 1.0;
    }
    // As a ratio to the reference; 0 when the report has no boundary above it, which also drops
    // the boundary's tic.
    const double boundary = report.boundary_us > reference ? report.boundary_us / reference : 0.0;
    double furthest = 0.0;
    for (const JudgedPair &judged : pairs) {
        const auto a = index.find(judged.pair.a);
        const auto b = index.find(judged.pair.b);
        if (a == index.end() || b == index.end() || a->second == b->second || (tail && !(judged.figure_us > 0.0))) {
            continue;  // a pair not timed stays grey
        }
        // A figure of 0 has no logarithm. -4 lies beyond the limit of 2 that holds for such pairs,
        // so they take the fastest colour.
        const float colour =
            judged.figure_us > 0.0 ? static_cast<float>(std::log2(judged.figure_us / reference)) : -4.0f;
        const char mark = judged.verdict == PairVerdict::slow      ? '*'
                          : judged.verdict == PairVerdict::unclear ? '?'
                                                                   : '-';
        furthest = std::max(furthest, static_cast<double>(std::abs(colour)));
        for (const std::size_t at : {a->second * n + b->second, b->second * n + a->second}) {
            panel.shown[at] = static_cast<float>(judged.figure_us);
            panel.colour[at] = colour;
            panel.mark[at] = mark;
        }
    }
    // The scale reaches the furthest pair, but no less than twice the slow boundary (so that a pair at the
    // boundary is a clear pink) and no more than 4 times or a quarter of the typical pair (further ones the ends'
    // colour: the cells and the report give their figures). Tails spread wider (a stall of microseconds over a
    // typical 99.9th below one): their scale reaches 64 times or a 64th.
    const double most = tail ? 6.0 : 2.0;
    // At least log2(1.1), so differences of a few percent do not fill the whole palette. A
    // boundary of 1.2 asks for 0.53, which puts the boundary halfway to the red end.
    const double least = std::max(std::log2(1.1), boundary > 0.0 ? 2.0 * std::log2(boundary) : 0.0);
    // std::clamp needs its lower bound no greater than the upper. A boundary of 3 would ask for
    // 3.17, hence the min with `most`.
    panel.widest = std::clamp(furthest, std::min(least, most), most);
    panel.cbtics = ratio_tics(reference, panel.widest, tic_ratios, "", "typical", boundary,
                              tail ? "stands out above" : "slow above");
    panel.cblabel = "microseconds; white: the typical pair, red: slower, blue: faster";
    panel.frames = true;
    // The title takes the first pair's message size, so the report should hold pairs of one size
    // only.
    const std::int64_t size = pairs.empty() ? 0 : pairs.front().pair.size;
    panel.title = tail ? fmt::format("The 99.9th percentile of single round trips between {}s, one-way, {} messages",
                                     noun, format_size(size))
                       : fmt::format("One-way latency between {}s, {} messages", noun, format_size(size));
    panel.subtitle = tail ? "each pair's median of its runs' 99.9th percentiles, coloured against the typical pair's"
                     : medians ? "each pair's median, coloured against the typical pair's"
                               : "each pair's lower level (the figure it is judged on), coloured against the typical "
                                 "pair's";
    const std::string slow_mark = tail ? "its tail stands out" : "slow";
    const std::string sorted = order == HeatmapOrder::figure
                                   ? fmt::format("{}s ordered by their typical figure, fastest first", noun)
                                   : fmt::format("{}s in the order listed", noun);
    // A raster shows no marks, frames or hatching, so its legend leaves them out and always states
    // the order.
    panel.legend =
        n > heatmap_vector_nodes
            ? fmt::format("grey: not measured, or a {} with itself; {}", noun, sorted)
            : fmt::format("framed and *: {}; ?: unclear; hatched: a {} with itself, not measured; grey: {}{}",
                          slow_mark, noun, tail ? "no runs, or not timed" : "no runs",
                          order == HeatmapOrder::figure ? "; " + sorted : "");
    // The order comes before the layout, which measures the names that get a tic.
    const std::vector<std::size_t> drawn = heatmap_order(nodes, report, order);
    const Layout layout = layout_of(nodes, drawn, 1);
    return terminal_line(format, layout.width, layout.height, layout.font) +
           panel_script(nodes, drawn, panel, layout, 0, noun);
}

namespace {

// The pairs of `pairs` by their nodes, as (record, median) for fill_cells.
std::vector<std::pair<const PairRecord *, const double *>> with_medians(const std::vector<PairRecord> &pairs,
                                                                        std::vector<double> &medians)
{
    // The result points into both `pairs` and `medians`, so the caller must keep them alive and
    // unchanged while using it. The pointers are taken only after the last push_back, when the
    // medians no longer move.
    medians.clear();
    medians.reserve(pairs.size());
    std::vector<std::pair<const PairRecord *, const double *>> out;
    out.reserve(pairs.size());
    for (const PairRecord &pair : pairs) {
        medians.push_back(pair.median_us());
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        out.push_back({&pairs[i], &medians[i]});
    }
    return out;
}

// One panel of medians: each cell's median, coloured by its log2 ratio to `reference`.
Panel median_panel(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs, double reference)
{
    const std::size_t n = nodes.size();
    Panel panel = empty_panel(n);
    std::vector<double> medians;
    // Colours are left unclamped, because the caller still needs the furthest one to choose a
    // scale for both panels.
    fill_cells(with_medians(pairs, medians), index_of(nodes), n, [&](std::size_t at, double median) {
        panel.shown[at] = static_cast<float>(median);
        panel.colour[at] = median > 0.0 ? static_cast<float>(std::log2(median / reference)) : -4.0f;
    });
    return panel;
}

// Looks at the size of the colour in either direction and skips unmeasured cells; a panel without
// any gives 0, so callers apply a minimum scale.
double furthest_of(const Panel &panel)
{
    double furthest = 0.0;
    for (const float colour : panel.colour) {
        if (!std::isnan(colour)) {
            furthest = std::max(furthest, static_cast<double>(std::abs(colour)));
        }
    }
    return furthest;
}

}  // namespace

std::string change_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                  const std::vector<PairRecord> &after, const std::string &format,
                                  const std::string &noun, const std::string &before_name,
                                  const std::string &after_name)
{
    const std::size_t n = nodes.size();
    const auto index = index_of(nodes);
    std::vector<double> medians;
    // The earlier medians by cell, so that the second pass finds a pair's counterpart even if the
    // two lists differ in order or in which node comes first.
    std::vector<float> was(n * n, no_cell);
    fill_cells(with_medians(before, medians), index, n,
               [&](std::size_t at, double median) { was[at] = static_cast<float>(median); });
    Panel panel = empty_panel(n);
    fill_cells(with_medians(after, medians), index, n, [&](std::size_t at, double median) {
        // An unmeasured NaN fails this comparison too, so a pair present only in `after` stays
        // grey, and no ratio is formed with a 0.
        if (was[at] > 0.0f && median > 0.0) {
            panel.shown[at] = static_cast<float>(median / was[at]);
            // 1.2 before and 1.5 after print 1.25 and are coloured at 0.32, on the red side.
            panel.colour[at] = static_cast<float>(std::log2(median / was[at]));
        }
    });
    // The scale is symmetric, so that 1 is always the palette's middle.
    panel.widest = std::max(std::log2(1.1), furthest_of(panel));
    std::string tics;
    for (const double ratio : {0.25, 0.5, 0.8, 0.9, 1.0, 1.1, 1.25, 2.0, 4.0}) {
        // Keeps only tics on the scale. At its narrowest, 0.1375, 1.1 still has a tic while 0.9,
        // at -0.152, has none.
        if (std::abs(std::log2(ratio)) <= panel.widest) {
            tics += fmt::format("{}\"{:g}\" {:.6f}", tics.empty() ? "" : ", ", ratio, std::log2(ratio));
        }
    }
    panel.cbtics = tics;
    panel.cblabel = "after / before (blue: faster, red: slower)";
    const std::int64_t size = after.empty() ? 0 : after.front().size;
    panel.title = fmt::format("Change of the median one-way latency between {}s, {} messages: after / before", noun,
                              format_size(size));
    panel.subtitle = fmt::format("before: {}    after: {}", before_name, after_name);
    panel.legend = fmt::format("grey: measured in one of them only{}",
                               n > heatmap_vector_nodes ? fmt::format(", or a {} with itself", noun)
                                                        : fmt::format("; hatched: a {} with itself", noun));
    const std::vector<std::size_t> drawn = listed_order(n);
    const Layout layout = layout_of(nodes, drawn, 1);
    return terminal_line(format, layout.width, layout.height, layout.font) +
           panel_script(nodes, drawn, panel, layout, 0, noun);
}

std::string side_by_side_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                        const std::vector<PairRecord> &after, const std::string &format,
                                        const std::string &noun, const std::string &before_name,
                                        const std::string &after_name)
{
    std::vector<double> medians;
    // Both panels are coloured against the earlier medians, so a general slowdown shows as a
    // redder second panel. The later ones serve only if there are no earlier ones.
    for (const PairRecord &pair : before.empty() ? after : before) {
        medians.push_back(pair.median_us());
    }
    double reference = median_of_figures(medians);
    if (!(reference > 0.0)) {
        reference = 1.0;
    }
    Panel first = median_panel(nodes, before, reference);
    Panel second = median_panel(nodes, after, reference);
    // One scale for both panels, so the same colour means the same figure in each; it ends at 4
    // times or a quarter of the reference.
    const double widest = std::clamp(std::max(furthest_of(first), furthest_of(second)), std::log2(1.1), 2.0);
    const std::int64_t size = after.empty() ? 0 : after.front().size;
    const std::string title = fmt::format("Median one-way latency between {}s, {} messages", noun, format_size(size));
    const std::string legend = fmt::format(
        "grey: not measured{}", nodes.size() > heatmap_vector_nodes ? fmt::format(", or a {} with itself", noun)
                                                                    : fmt::format("; hatched: a {} with itself", noun));
    for (Panel *panel : {&first, &second}) {
        panel->widest = widest;
        // 0 means no boundary tic, as plain medians carry no verdict.
        panel->cbtics = ratio_tics(reference, widest, tic_ratios, "", "typical before", 0.0, "");
        panel->cblabel = "microseconds; white: the typical pair before, red: slower, blue: faster";
        panel->title = title;
        panel->legend = legend;
    }
    first.subtitle = "before: " + before_name;
    second.subtitle = "after: " + after_name;
    const std::vector<std::size_t> drawn = listed_order(nodes.size());
    // Two panels double the width. Both use this one layout, so their cells line up.
    const Layout layout = layout_of(nodes, drawn, 2);
    std::string script = terminal_line(format, layout.width, layout.height, layout.font);
    script += "set multiplot layout 1,2\n";
    script += panel_script(nodes, drawn, first, layout, 0, noun, "0");
    // Sets the margins, labels and background object again under the same tags, replacing the
    // first panel's. The tag "1" keeps its data blocks apart from the first panel's.
    script += panel_script(nodes, drawn, second, layout, 1, noun, "1");
    // Ends the multiplot, so that gnuplot completes the page holding both panels.
    return script + "unset multiplot\n";
}

ExitStatus draw_heatmap(const std::vector<std::string> &nodes, const OutlierReport &report, const std::string &output,
                        const std::string &noun, std::ostream &err, HeatmapOrder order, HeatmapShows shows)
{
    std::string script;
    try {
        // The format is needed here already for the terminal line; draw_with_gnuplot derives it
        // again from the same name for its check, so the two agree.
        script = heatmap_script(nodes, report, picture_format(output), noun, order, shows);
    } catch (const std::invalid_argument &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::picture_failed;
    }
    return draw_with_gnuplot(script, output, err);
}

}  // namespace sweep
