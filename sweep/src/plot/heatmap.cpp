/*
 * Builds gnuplot scripts for three kinds of heatmap over the same nodes: the judged figure of each
 * pair, the change between two sets of medians, and two sets of medians side by side. Each script
 * runs in the order gnuplot needs: terminal, titles and axes, colour range, inline data blocks,
 * then the plot command that reads them. The first and third kinds choose black or white label
 * text by repeating gnuplot's palette interpolation here, so the palette stops and the pinned
 * colour range must stay the same on both sides. draw_heatmap alone goes on to run a script, and
 * only one of the first kind.
 */
#include "plot/heatmap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

namespace sweep {
namespace {

// The palette's stops, evenly spaced from the lowest median to the highest.
constexpr unsigned stops[] = {0xfff7ec, 0xfdbb84, 0xd7301f, 0x7f0000};

// A shift of 16 gives red, 8 green and 0 blue: 0xd7301f yields 0xd7, 0x30 and 0x1f.
unsigned channel(unsigned rgb, int shift)
{
    return (rgb >> shift) & 0xffu;
}

// The axes, colour bar and palette shared by every heatmap: the nodes' names along both axes, the first at the top
// left.
std::string heatmap_axes(const std::vector<std::string> &nodes, const std::string &noun)
{
    const std::size_t n = nodes.size();
    std::string script = "set xlabel " + gnuplot_quoted(noun) + "\nset ylabel " + gnuplot_quoted(noun) + "\n";
    // The ratio of -1 gives both axes the same length per unit, which keeps the cells square.
    script += "set cblabel 'microseconds'\nset size ratio -1\nunset key\nset tics scale 0\n";
    script += "set palette defined (";
    for (std::size_t i = 0; i < std::size(stops); ++i) {
        // The positions 0 to 3 are only relative: gnuplot stretches them over the colour range.
        // Equal spacing is what palette_colour assumes, so uneven positions here would put its
        // label colours out of step.
        script += fmt::format("{}{} '#{:06x}'", i ? ", " : "", i, stops[i]);
    }
    script += ")\n";
    // Cells are centred on whole numbers and reach half a unit each way, so 3 nodes need -0.5 to
    // 2.5. The y range runs backwards to put row 0 at the top.
    script += fmt::format("set xrange [-0.5:{}.5]\nset yrange [{}.5:-0.5]\n", n - 1, n - 1);
    std::string tics;
    for (std::size_t i = 0; i < n; ++i) {
        tics += fmt::format("{}{} {}", i ? ", " : "", gnuplot_quoted(nodes[i]), i);
    }
    return script + fmt::format("set xtics ({}) rotate by 90 right\nset ytics ({})\n", tics, tics);
}

}  // namespace

int heatmap_side(std::size_t nodes)
{
    // Each node adds 56 pixels between the two bounds: 7 nodes come to 592 and are raised to 640,
    // 8 give 648, and 33 come to 2048 and are cut to 2000.
    return static_cast<int>(std::clamp<std::size_t>(nodes * 56 + 200, 640, 2000));
}

unsigned palette_colour(double t)
{
    constexpr std::size_t last = std::size(stops) - 1;
    // The clamp keeps t within the stops, and a NaN or infinite t counts as 0, the lowest colour,
    // so the cast to an index below is always defined.
    const double at = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0) * static_cast<double>(last);
    // Held to the last but one stop so that low + 1 exists: t = 1 gives at = 3, low = 2 and f = 1,
    // which is exactly the last stop.
    const std::size_t low = std::min(static_cast<std::size_t>(at), last - 1);
    const double f = at - static_cast<double>(low);
    unsigned rgb = 0;
    for (int shift : {16, 8, 0}) {
        // For t = 0.5, at is 1.5, halfway between 0xfdbb84 and 0xd7301f; red is (253 + 215) / 2 =
        // 234, and the whole colour is 0xea7652.
        const double value = (1.0 - f) * channel(stops[low], shift) + f * channel(stops[low + 1], shift);
        rgb |= static_cast<unsigned>(std::lround(value)) << shift;
    }
    return rgb;
}

bool needs_light_text(unsigned rgb)
{
    // Relative luminance of the sRGB colour (ITU-R BT.709 weights on the linearised channels).
    const auto linear = [](unsigned c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The darkest stop, 0x7f0000, has a luminance of about 0.045 and so gets white text; the
    // palest, 0xfff7ec, is far above the limit and gets black.
    const double luminance =
        0.2126 * linear(channel(rgb, 16)) + 0.7152 * linear(channel(rgb, 8)) + 0.0722 * linear(channel(rgb, 0));
    // Black text on the colour contrasts more than white text exactly when the luminance is above 0.179.
    return luminance < 0.179;
}

std::string heatmap_script(const std::vector<std::string> &nodes, const OutlierReport &report,
                           const std::string &format, const std::string &noun)
{
    const std::vector<JudgedPair> &pairs = report.pairs;
    // True only when every pair has too few samples for levels (and for an empty report); a single
    // pair with levels changes the title to the lower level.
    const bool medians = std::all_of(pairs.begin(), pairs.end(), [](const JudgedPair &p) { return p.levels.too_few; });
    const std::size_t n = nodes.size();
    const int side = heatmap_side(n);
    const int font = n <= 8 ? 13 : n <= 20 ? 12 : 10;
    std::string script = terminal_line(format, side + 140, side + 40, font);
    // The title names one size, taken from the first pair, so the report is expected to hold pairs
    // of a single message size.
    std::int64_t size = pairs.empty() ? 0 : pairs.front().pair.size;
    script +=
        title_lines(fmt::format("{} one-way latency between {}s, {} messages (the figure each pair is judged on)",
                                medians ? "Median" : "Lower level of the", noun, format_size(size)),
                    fmt::format("hatched: a {} with itself, not measured; framed and *: slow; ?: unclear", noun), 10);
    script += heatmap_axes(nodes, noun);

    double low = 0.0;
    double high = 0.0;
    bool any = false;
    for (const JudgedPair &pair : pairs) {
        const double m = pair.figure_us;
        // The first pair sets both bounds. Starting from the initial 0 instead would stretch the
        // scale down to 0 and wash out the differences between pairs.
        low = any ? std::min(low, m) : m;
        high = any ? std::max(high, m) : m;
        any = true;
    }
    if (any) {
        // The colour range pinned, so that each label's colour is computed against the palette as drawn.
        script += fmt::format("set cbrange [{:.6f}:{:.6f}]\n", low, high > low ? high : low + 1e-6);
    }
    // A cell a line: column, row, the figure, the text colour, its mark ("*" slow, "?" unclear, "-" typical).
    script += "$cells << EOD\n";
    std::string slow_cells;
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            // The diagonal is never looked up, and a pair the report lacks is treated the same
            // way: its cell is NaN, which leaves it uncoloured and unlabelled. Only the diagonal
            // is hatched as well.
            const JudgedPair *pair = row == column ? nullptr : find_judged(report, nodes[row], nodes[column]);
            if (pair == nullptr) {
                script += fmt::format("{} {} NaN 0 -\n", column, row);
                continue;
            }
            const double m = pair->figure_us;
            // The same position on the scale that gnuplot computes from the pinned range; with no
            // spread it is 0, which also avoids dividing by zero. The colour is written as a
            // decimal number, as the "rgb variable" column expects.
            const unsigned text =
                needs_light_text(palette_colour(high > low ? (m - low) / (high - low) : 0.0)) ? 0xffffffu : 0x000000u;
            // A typical pair still needs a visible mark, because the columns are split at white
            // space and an empty one would leave the row a column short.
            const char *mark = pair->verdict == PairVerdict::slow      ? "*"
                               : pair->verdict == PairVerdict::unclear ? "?"
                                                                       : "-";
            script += fmt::format("{} {} {:.6f} {} {}\n", column, row, m, text, mark);
            if (pair->verdict == PairVerdict::slow) {
                slow_cells += fmt::format("{} {}\n", column, row);
            }
        }
    }
    script += "EOD\n$diagonal << EOD\n";
    for (std::size_t i = 0; i < n; ++i) {
        script += fmt::format("{} {}\n", i, i);
    }
    // With no slow pair, a row of NaN keeps the block from being empty while drawing nothing.
    script += "EOD\n$slow << EOD\n" + (slow_cells.empty() ? std::string("NaN NaN\n") : slow_cells) + "EOD\n";
    // Later parts are drawn over earlier ones: the cells, the hatching, then the frames. The
    // hatched boxes fill a cell with a half width of 0.5, while the frames use 0.46 so that those
    // of two neighbouring slow cells stay apart.
    script += "plot $cells using 1:2:3 with image, \\\n"
              "     $diagonal using 1:2:(0.5):(0.5) with boxxyerror fillstyle pattern 4 border lc rgb '#aaaaaa' "
              "lc rgb '#aaaaaa', \\\n"
              "     $slow using 1:2:(0.46):(0.46) with boxxyerror fillstyle empty border lc rgb '#1f4e9c' lw 3";
    // Above 20 nodes the cells carry no figures, only colour and frames. Below that, a slow pair
    // at 2.5 reads "2.50*" and a typical one "2.50", the "-" being dropped.
    if (n <= 20) {
        script += fmt::format(", \\\n     $cells using 1:2:(strcol(3) eq 'NaN' ? '' : sprintf('%.2f%s', $3, "
                              "strcol(5) eq '-' ? '' : strcol(5))):4 with labels textcolor rgb variable font ',{}'",
                              n <= 8 ? 12 : 9);
    }
    script += "\n";
    return script;
}

std::string change_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                  const std::vector<PairRecord> &after, const std::string &format,
                                  const std::string &noun, const std::string &before_name,
                                  const std::string &after_name)
{
    const std::size_t n = nodes.size();
    const int side = heatmap_side(n);
    const int font = n <= 8 ? 13 : n <= 20 ? 12 : 10;
    std::string script = terminal_line(format, side + 160, side + 40, font);
    const std::int64_t size = after.empty() ? 0 : after.front().size;
    script += title_lines(fmt::format("Change of the median one-way latency between {}s, {} messages: after / before",
                                      noun, format_size(size)),
                          fmt::format("before: {}    after: {}", before_name, after_name), 10);
    script += "set xlabel " + gnuplot_quoted(noun) + "\nset ylabel " + gnuplot_quoted(noun) + "\n";
    script += "set cblabel 'after / before (blue: faster, red: slower)'\nset size ratio -1\nunset key\n"
              "set tics scale 0\n";
    // The stops are symmetric around 0, which only means "no change" because the colour range set
    // further down is symmetric too.
    script += "set palette defined (-1 '#2166ac', -0.5 '#92c5de', 0 '#f7f7f7', 0.5 '#f4a582', 1 '#b2182b')\n";
    script += fmt::format("set xrange [-0.5:{}.5]\nset yrange [{}.5:-0.5]\n", n - 1, n - 1);
    std::string tics;
    for (std::size_t i = 0; i < n; ++i) {
        tics += fmt::format("{}{} {}", i ? ", " : "", gnuplot_quoted(nodes[i]), i);
    }
    script += fmt::format("set xtics ({}) rotate by 90 right\nset ytics ({})\n", tics, tics);

    // Each cell's log2 of the ratio; the scale is symmetric, so that 1 is always the palette's middle.
    std::vector<std::vector<double>> change(n, std::vector<double>(n, std::nan("")));
    // The scale never spans less than a 10% change either way, so small noise stays pale: a change
    // of 1% reaches about a tenth of the way to full colour. It also keeps `widest` above 0 for
    // the division below.
    double widest = std::log2(1.1);
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            const PairRecord *was = row == column ? nullptr : find_pair(before, nodes[row], nodes[column]);
            const PairRecord *now = row == column ? nullptr : find_pair(after, nodes[row], nodes[column]);
            // Both medians must be above 0 for the ratio and its logarithm to exist; written as a
            // negated test, it turns away NaN as well. Such cells keep the NaN they were filled
            // with.
            if (was == nullptr || now == nullptr || !(was->median_us() > 0.0) || !(now->median_us() > 0.0)) {
                continue;
            }
            // In log2, a doubling is 1 and a halving is -1, so equal factors in either direction
            // get equally strong colours.
            change[row][column] = std::log2(now->median_us() / was->median_us());
            widest = std::max(widest, std::abs(change[row][column]));
        }
    }
    script += fmt::format("set cbrange [{:.6f}:{:.6f}]\n", -widest, widest);
    std::string cbtics;
    for (const double ratio : {0.25, 0.5, 0.8, 0.9, 1.0, 1.1, 1.25, 2.0, 4.0}) {
        // The labels show ratios but sit at their log2, and those outside the range are left out:
        // with `widest` at 1, the labels run from 0.5 to 2, without 0.25 and 4.
        if (std::abs(std::log2(ratio)) <= widest) {
            cbtics += fmt::format("{}\"{:g}\" {:.6f}", cbtics.empty() ? "" : ", ", ratio, std::log2(ratio));
        }
    }
    script += "set cbtics (" + cbtics + ")\n";
    script += "$cells << EOD\n";
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            const double c = change[row][column];
            if (std::isnan(c)) {
                script += fmt::format("{} {} NaN 0\n", column, row);
                continue;
            }
            // This palette is dark at both ends, so the distance from the middle decides, not the
            // sign. With `widest` at 1, a ratio of 2 gets white text and one of 1.5 (log2 about
            // 0.58) black.
            const unsigned text = std::abs(c) / widest > 0.7 ? 0xffffffu : 0x000000u;
            script += fmt::format("{} {} {:.6f} {}\n", column, row, c, text);
        }
    }
    script += "EOD\n$diagonal << EOD\n";
    for (std::size_t i = 0; i < n; ++i) {
        script += fmt::format("{} {}\n", i, i);
    }
    script += "EOD\n";
    script += "plot $cells using 1:2:3 with image, \\\n"
              "     $diagonal using 1:2:(0.5):(0.5) with boxxyerror fillstyle pattern 4 border lc rgb '#aaaaaa' "
              "lc rgb '#aaaaaa'";
    if (n <= 20) {
        // The cell holds the log2, so 2**$3 turns it back into the ratio: 0.585 is shown as
        // "1.50".
        script += fmt::format(", \\\n     $cells using 1:2:(strcol(3) eq 'NaN' ? '' : sprintf('%.2f', 2**$3)):4 with "
                              "labels textcolor rgb variable font ',{}'",
                              n <= 8 ? 12 : 9);
    }
    script += "\n";
    return script;
}

namespace {

// The lowest and highest median of `pairs`; false when there is none.
bool median_range(const std::vector<PairRecord> &pairs, double &low, double &high)
{
    // On an empty list `low` and `high` are left as the caller set them, so they mean something
    // only when the result is true.
    bool any = false;
    for (const PairRecord &pair : pairs) {
        const double m = pair.median_us();
        low = any ? std::min(low, m) : m;
        high = any ? std::max(high, m) : m;
        any = true;
    }
    return any;
}

// One heatmap of medians, without the terminal (a panel of side_by_side_heatmap_script): its titles, axes, cells
// coloured on [low, high] (`ranged`: else on the cells' own range, none when there is none) and labels. `tag` keeps the
// data blocks of two panels of one picture apart.
std::string heatmap_panel(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                          const std::string &noun, const std::string &title, const std::string &subtitle, bool ranged,
                          double low, double high, const std::string &tag)
{
    const std::size_t n = nodes.size();
    std::string script = title_lines(title, subtitle, 10);
    script += heatmap_axes(nodes, noun);

    // Without a given range the caller's bounds are overwritten by the panel's own. With no pairs
    // either, `ranged` stays false and no colour range is written.
    if (!ranged) {
        ranged = median_range(pairs, low, high);
    }
    if (ranged) {
        // The colour range pinned, so that each label's colour is computed against the palette as drawn.
        script += fmt::format("set cbrange [{:.6f}:{:.6f}]\n", low, high > low ? high : low + 1e-6);
    }
    script += fmt::format("$cells{} << EOD\n", tag);
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            // A null pair, on the diagonal or not measured, becomes a NaN row with the same number
            // of columns, which the label expression below shows as empty text.
            const PairRecord *pair = row == column ? nullptr : find_pair(pairs, nodes[row], nodes[column]);
            if (pair == nullptr) {
                script += fmt::format("{} {} NaN 0\n", column, row);
                continue;
            }
            const double m = pair->median_us();
            const unsigned text =
                needs_light_text(palette_colour(high > low ? (m - low) / (high - low) : 0.0)) ? 0xffffffu : 0x000000u;
            script += fmt::format("{} {} {:.6f} {}\n", column, row, m, text);
        }
    }
    script += fmt::format("EOD\n$diagonal{} << EOD\n", tag);
    for (std::size_t i = 0; i < n; ++i) {
        script += fmt::format("{} {}\n", i, i);
    }
    script += "EOD\n";
    script += fmt::format("plot $cells{} using 1:2:3 with image, \\\n"
                          "     $diagonal{} using 1:2:(0.5):(0.5) with boxxyerror fillstyle pattern 4 border lc rgb "
                          "'#aaaaaa' lc rgb '#aaaaaa'",
                          tag, tag);
    if (n <= 20) {
        script += fmt::format(", \\\n     $cells{} using 1:2:(strcol(3) eq 'NaN' ? '' : sprintf('%.2f', $3)):4 with "
                              "labels textcolor rgb variable font ',{}'",
                              tag, n <= 8 ? 12 : 9);
    }
    script += "\n";
    return script;
}

int heatmap_font(std::size_t nodes)
{
    // The same steps as the fonts in the two scripts above, which work them out for themselves; a
    // change here does not reach those.
    return nodes <= 8 ? 13 : nodes <= 20 ? 12 : 10;
}

}  // namespace

std::string side_by_side_heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &before,
                                        const std::vector<PairRecord> &after, const std::string &format,
                                        const std::string &noun, const std::string &before_name,
                                        const std::string &after_name)
{
    const int side = heatmap_side(nodes.size());
    double low = 0.0;
    double high = 0.0;
    double after_low = 0.0;
    double after_high = 0.0;
    // Both panels share one scale, so that the same colour means the same latency in each: medians
    // of 2 to 5 before and 3 to 8 after give 2 to 8 for both.
    const bool ranged = median_range(before, low, high);
    if (median_range(after, after_low, after_high)) {
        // When `before` is empty, the range of `after` is taken alone; mixing in the initial 0
        // would pull the lower end down to it.
        low = ranged ? std::min(low, after_low) : after_low;
        high = ranged ? std::max(high, after_high) : after_high;
    }
    const std::int64_t size = after.empty() ? 0 : after.front().size;
    // The terminal is set once, before multiplot starts, and is wide enough for two panels; that
    // is why heatmap_panel writes no terminal line.
    std::string script = terminal_line(format, 2 * (side + 140), side + 60, heatmap_font(nodes.size()));
    script += "set multiplot layout 1,2\n";
    const std::string title = fmt::format("Median one-way latency between {}s, {} messages", noun, format_size(size));
    // The joint range is passed as given, so neither panel falls back on its own. The tags "0" and
    // "1" end up in the names of the data blocks, as in $cells0 and $cells1.
    script += heatmap_panel(nodes, before, noun, title, "before: " + before_name, true, low, high, "0");
    script += heatmap_panel(nodes, after, noun, title, "after: " + after_name, true, low, high, "1");
    return script + "unset multiplot\n";
}

int draw_heatmap(const std::vector<std::string> &nodes, const OutlierReport &report, const std::string &output,
                 const std::string &noun, std::ostream &err)
{
    std::string script;
    try {
        script = heatmap_script(nodes, report, picture_format(output), noun);
    } catch (const std::invalid_argument &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 3;
    }
    // The extension has been accepted by now, so the same check inside passes; the status that
    // comes back is handed on unchanged.
    return draw_with_gnuplot(script, output, err);
}

}  // namespace sweep
