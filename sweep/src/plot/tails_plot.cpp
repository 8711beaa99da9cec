/*
 * Draws single round trips by percentile as a gnuplot script, one line per size that has tails.
 * The sizes are first chosen and checked, with an InputError for a request that cannot be met, and
 * only then is text built. Each percentile is placed by axis_position, which also sets the right
 * end of the axis, so the range and the points agree. As in the sweep picture, the data blocks
 * come first and the plot command last.
 */
#include "plot/tails_plot.hpp"

#include "base/units.hpp"
#include "files/input_error.hpp"
#include "plot/gnuplot.hpp"
#include "plot/sweep_plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace sweep {

namespace {

const char *const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

// Where a point of the tails stands on the axis: 1/(1 - p); the slowest at its rank, the round trips of one run,
// or just right of p99.99 when a run has fewer than that many (its p99.99 is then its slowest already).
double axis_position(std::size_t point, const SavedSize &size)
{
    // For example, p = 0.99 stands at 100. A probability of 1, the slowest, would divide by zero
    // and is placed by its rank below.
    const double p = tail_probabilities()[point];
    if (p < 1.0) {
        return 1.0 / (1.0 - p);
    }
    // The round trips of all runs are divided by the number of runs: 500000 over 5 runs gives
    // 100000, while 10000 over 5 gives 2000 and is raised to 20000, to stay right of p99.99. At
    // least one run is assumed, against a division by zero. `size.tails` must be set.
    const double runs = std::max<double>(1.0, static_cast<double>(size.summary.count));
    return std::max(1e4 * 2.0, static_cast<double>(size.tails->count) / runs);
}

}  // namespace

std::string tails_script(const SavedSweep &sweep, const std::string &label, const std::vector<std::int64_t> &sizes,
                         const std::string &format)
{
    std::vector<const SavedSize *> chosen;
    for (const SavedSize &size : sweep.sizes) {
        const bool wanted = sizes.empty() || std::find(sizes.begin(), sizes.end(), size.size) != sizes.end();
        if (wanted && size.tails) {
            // These pointers lead into `sweep.sizes`, which the caller keeps alive during the
            // call. The lines follow the sweep's order, not that of `sizes`, and a size asked for
            // twice is drawn once.
            chosen.push_back(&size);
        } else if (wanted && !sizes.empty()) {
            throw InputError(
                sweep.path, 0,
                fmt::format("{} has no round-trip tails (measured without run --tails)", format_size(size.size)));
        }
    }
    // The loop above walks the sweep's sizes, so it cannot notice a requested size that the sweep
    // lacks.
    for (const std::int64_t size : sizes) {
        if (find_size(sweep, size) == nullptr) {
            throw InputError(sweep.path, 0, fmt::format("no {} in the file", format_size(size)));
        }
    }
    if (chosen.empty()) {
        throw InputError(sweep.path, 0, "no size with round-trip tails (measure with run --tails): nothing to draw");
    }
    std::string script = format == "svg" ? terminal_line(format, 960, 640, 13) : terminal_line(format, 1200, 800, 13);
    std::vector<PlotSeries> one(1);
    one.front().facts = facts_of(sweep);
    std::string facts = subtitle(one);
    // Joins label and facts with a comma only when both are there.
    facts = label.empty() ? facts : facts.empty() ? label : label + ", " + facts;
    script += title_lines("One-way latency of single round trips by percentile (median of the runs')", facts);
    script += "set xlabel '1 / (1 - p): one round trip in this many is slower'\n";
    script += "set ylabel 'one-way latency (µs)'\n";
    script += "set logscale xy\n";
    script += "set format y '%g'\n";
    script += "set grid xtics ytics mytics lw 1 lc rgb '#e4e4e4', lw 1 lc rgb '#f0f0f0'\n";
    script += "set key top left Left reverse box lc rgb '#999999' opaque width 2 spacing 1.2 samplen 2 title 'size'\n";
    double right = 2e4;
    for (const SavedSize *size : chosen) {
        // The last point is the slowest, and its rank differs by size, so the axis must reach the
        // farthest one.
        right = std::max(right, axis_position(RoundTripTails::points - 1, *size));
    }
    script += fmt::format("set xrange [1.5:{}]\n", right * 1.5);
    // These places are 1/(1 - p) worked out by hand and must match axis_position.
    script += "set xtics ('p50' 2, 'p90' 10, 'p99' 100, 'p99.9' 1000, 'p99.99' 10000)\n";
    script += "set label 3 'the last point of each line: the slowest round trip of a run, at its rank (or at 2e4)' "
              "at graph 0.99, graph 0.03 right font ',10' textcolor rgb '#555555'\n";
    std::string plots;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const SavedSize &size = *chosen[i];
        script += fmt::format("$tails{} << EOD\n", i);
        for (std::size_t point = 0; point < RoundTripTails::points; ++point) {
            // A log axis has no room for 0: a percentile below the clock's resolution is left out.
            if (size.tails->one_way_us[point] > 0.0) {
                script += fmt::format("{} {}\n", axis_position(point, size), size.tails->one_way_us[point]);
            }
        }
        script += "EOD\n";
        plots += fmt::format("{}$tails{} using 1:2 with linespoints lw 2 pt 7 ps 0.7 lc rgb '{}' title {}",
                             plots.empty() ? "plot " : ", \\\n     ", i, colours[i % std::size(colours)],
                             gnuplot_quoted(format_size(size.size)));
    }
    return script + plots + "\n";
}

}  // namespace sweep
