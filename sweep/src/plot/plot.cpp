/*
 * Turns saved sweep CSVs into one gnuplot picture. plot_files reads each input into a PlotSeries
 * and settles its label, then plot_script builds the whole script as text, with the data inline,
 * and draw_with_gnuplot's result becomes the exit status. Reading comes first in full, so an input
 * that throws ends the run before anything is drawn.
 */
#include "plot/plot.hpp"

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace sweep {

namespace {

// Series i takes entry i % 8 for both its band and its line, so a ninth series repeats the first
// one's colour.
const char *const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

}  // namespace

std::string plot_script(const std::vector<PlotSeries> &series, const std::string &output)
{
    const std::string format = picture_format(output);
    std::string script;
    if (format == "svg") {
        script += "set terminal svg size 960,600 dynamic enhanced font 'Sans,13' background rgb 'white'\n";
    } else {
        script += "set terminal pngcairo size 1200,750 enhanced font 'Sans,13' background rgb 'white'\n";
    }
    script += "set output " + gnuplot_quoted(output) + "\n";
    script += "set title 'One-way latency by message size (median of the runs, band from min to max)'\n";
    script += "set xlabel 'message size (bytes)'\n";
    script += "set ylabel 'one-way latency (µs)'\n";
    script += "set logscale xy\n";
    script += "set grid xtics ytics mytics lc rgb '#dddddd'\n";
    script += "set key top left box opaque\n";
    script += "set format y '%g'\n";

    // Size tics at every power of four, named in human units; 0 B has no place on a log axis.
    std::int64_t largest = 1;
    // Starting from 1 keeps the tic loop going when there are no sizes. With a largest size of
    // 1000 the loop's limit is 4000, so the tics run 1, 4, 16, 64, 256, 1024.
    for (const PlotSeries &s : series) {
        for (const SavedSize &size : s.sizes) {
            largest = std::max(largest, size.size);
        }
    }
    std::string tics;
    for (std::int64_t size = 1; size <= largest * 4 && size <= (std::int64_t{1} << 40); size *= 4) {
        tics += fmt::format("{}\"{}\" {}", tics.empty() ? "" : ", ", format_size(size), size);
    }
    script += "set xtics (" + tics + ")\n";
    // Ends the x axis at the data, so the tics listed past the largest size do not widen it.
    script += "set autoscale xfix\n";

    // The plot command is gathered apart and appended last, because gnuplot needs every $series
    // block defined before the command that names it.
    std::string plots;
    for (std::size_t i = 0; i < series.size(); ++i) {
        script += fmt::format("$series{} << EOD\n", i);
        for (const SavedSize &size : series[i].sizes) {
            // Columns are size, min, median, max; the using clauses below pick them by position.
            if (size.size > 0) {
                script +=
                    fmt::format("{} {} {} {}\n", size.size, size.summary.min, size.summary.median, size.summary.max);
            }
        }
        script += "EOD\n";
        const char *colour = colours[i % std::size(colours)];
        // The band goes before the line so that the line is painted over it. Only the first entry
        // opens with the plot keyword; later ones continue the same command.
        plots += fmt::format("{}$series{} using 1:2:4 with filledcurves fillstyle transparent solid 0.20 noborder "
                             "lc rgb '{}' notitle, \\\n",
                             plots.empty() ? "plot " : "     ", i, colour);
        // The terminal is in enhanced mode, so noenhanced keeps an underscore in a label from
        // becoming a subscript.
        plots += fmt::format("     $series{} using 1:3 with linespoints lw 2 pt 7 ps 0.6 lc rgb '{}' title {} "
                             "noenhanced",
                             i, colour, gnuplot_quoted(series[i].label));
        plots += i + 1 < series.size() ? ", \\\n" : "\n";
    }
    script += plots;
    return script;
}

int plot_files(const std::vector<std::string> &inputs, const std::string &output, std::ostream &err)
{
    std::vector<PlotSeries> series;
    try {
        // The result is dropped: the call is here so that an exception over the output name is
        // caught below, before any CSV is read.
        picture_format(output);
        for (const std::string &input : inputs) {
            PlotSeries s;
            s.sizes = read_sweep_csv(input);
            s.label = s.sizes.empty() || s.sizes.front().label.empty() ? std::filesystem::path(input).stem().string()
                                                                       : s.sizes.front().label;
            // A label already taken gets the input's path added, so two files labelled "a" show as
            // "a" and "a (b.csv)" in the key.
            for (const PlotSeries &other : series) {
                if (other.label == s.label) {
                    s.label += " (" + input + ")";
                    break;
                }
            }
            series.push_back(std::move(s));
        }
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    return draw_with_gnuplot(plot_script(series, output), output, err);
}

}  // namespace sweep
