/*
 * Builds gnuplot scripts as text: one sets latency against message size for several series, the
 * other sets the runs of a single sweep against time. Both go in the same order: terminal, titles,
 * axis and key settings, then named data blocks, and the plot command last, because gnuplot must
 * have read a block before a plot can use it. The plot command therefore grows in a string of its
 * own beside the blocks and is appended at the end. The subtitle is made of facts that all series
 * agree on, and the timeline wraps its one sweep in a list to share that code.
 */
#include "plot/sweep_plot.hpp"

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace sweep {

namespace {

// Taken modulo the eight entries, so the ninth series has the first colour again.
const char *const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};

// Size tics at every power of four up to `largest`, named in human units.
std::string size_tics(std::int64_t largest)
{
    std::string tics;
    // The bound of four times `largest` lets the tics reach the first power of four at or above
    // it: for 1000 the limit is 4000 and the last tic is 1024. The cap of 2^40 is itself a power
    // of four, so it can still be named.
    for (std::int64_t size = 1; size <= largest * 4 && size <= (std::int64_t{1} << 40); size *= 4) {
        tics += fmt::format("{}{} {}", tics.empty() ? "" : ", ", gnuplot_quoted(format_size(size)), size);
    }
    return "set xtics (" + tics + ")\n";
}

// The member pointer picks which fact to compare. "" means either that the series differ or that
// they all lack the fact, and the caller leaves it out in both cases. `series` must not be empty,
// since the first one is the reference.
std::string common_part(const std::vector<PlotSeries> &series, std::string SweepFacts::*field)
{
    const std::string &first = series.front().facts.*field;
    for (const PlotSeries &s : series) {
        if (s.facts.*field != first) {
            return "";
        }
    }
    return first;
}

}  // namespace

std::string series_label(const SavedSweep &sweep, const std::string &given)
{
    if (!given.empty()) {
        return given;
    }
    const SweepFacts facts = facts_of(sweep);
    if (!facts.label.empty()) {
        return facts.label;
    }
    if (!facts.library.empty()) {
        return facts.cores.empty() ? facts.library : fmt::format("{}, cores {}", facts.library, facts.cores);
    }
    // The first size's own label is tried before falling back to the file's name.
    if (!sweep.sizes.empty() && !sweep.sizes.front().label.empty()) {
        return sweep.sizes.front().label;
    }
    // Only the directory and the last extension go: "runs/a.b.json" gives "a.b".
    return std::filesystem::path(sweep.path).stem().string();
}

std::string subtitle(const std::vector<PlotSeries> &series)
{
    // common_part reads the first series, so an empty list has to end here.
    if (series.empty()) {
        return "";
    }
    std::vector<std::string> parts;
    if (std::string library = common_part(series, &SweepFacts::library); !library.empty()) {
        parts.push_back(library);
    }
    if (std::string cores = common_part(series, &SweepFacts::cores); !cores.empty()) {
        parts.push_back("cores " + cores);
    }
    if (std::string runs = common_part(series, &SweepFacts::runs); !runs.empty()) {
        parts.push_back(runs == "1" ? "1 run per size" : runs + " runs per size");
    }
    if (std::string date = common_part(series, &SweepFacts::date); !date.empty()) {
        parts.push_back(date);
    }
    return fmt::format("{}", fmt::join(parts, ", "));
}

std::string plot_script(const std::vector<PlotSeries> &series, const std::string &format)
{
    std::string script = format == "svg" ? terminal_line(format, 960, 640, 13) : terminal_line(format, 1200, 800, 13);
    script +=
        title_lines("One-way latency by message size (median of the runs, band from min to max)", subtitle(series));
    script += "set xlabel 'message size (bytes)'\n";
    script += "set ylabel 'one-way latency (µs)'\n";
    script += "set logscale xy\n";
    script += "set grid xtics ytics mytics lw 1 lc rgb '#e4e4e4', lw 1 lc rgb '#f0f0f0'\n";
    // Left-justified text after its sample, and room to spare: the key's box is sized from an estimate of the
    // text's width, which a proportional font can exceed.
    script += "set key top left Left reverse box lc rgb '#999999' opaque width 2 spacing 1.2 samplen 2\n";
    script += "set format y '%g'\n";

    // Starting at 1 keeps the tic list filled even when 0 B is the only size.
    std::int64_t largest = 1;
    std::vector<std::string> zero_medians;
    for (const PlotSeries &s : series) {
        for (const SavedSize &size : s.sizes) {
            largest = std::max(largest, size.size);
            // A log axis cannot show 0, so these sizes are kept out of the data blocks below and
            // mentioned in a note instead.
            if (size.size == 0) {
                zero_medians.push_back(fmt::format("{:.3g} µs", size.summary.median));
            }
        }
    }
    script += size_tics(largest);
    script += "set autoscale xfix\n";
    if (!zero_medians.empty()) {
        // The median is quoted for a single series only; with several, the note could not say
        // whose it is.
        const std::string note =
            series.size() == 1 ? fmt::format("0 B is left out of the log axis (its median: {})", zero_medians.front())
                               : std::string("0 B is left out of the log axis");
        script += "set label 2 " + gnuplot_quoted(note) +
                  " at graph 0.99, graph 0.03 right font ',10' textcolor rgb '#555555'\n";
    }

    std::string plots;
    for (std::size_t i = 0; i < series.size(); ++i) {
        script += fmt::format("$series{} << EOD\n", i);
        for (const SavedSize &size : series[i].sizes) {
            if (size.size > 0) {
                script +=
                    fmt::format("{} {} {} {}\n", size.size, size.summary.min, size.summary.median, size.summary.max);
            }
        }
        script += "EOD\n";
        const char *colour = colours[i % std::size(colours)];
        // The band comes before its line, so the line is drawn over it, and it has no title, so
        // each series takes one entry in the key.
        plots += fmt::format("{}$series{} using 1:2:4 with filledcurves fillstyle transparent solid 0.20 noborder "
                             "lc rgb '{}' notitle, \\\n",
                             plots.empty() ? "plot " : "     ", i, colour);
        plots += fmt::format("     $series{} using 1:3 with linespoints lw 2 pt 7 ps 0.6 lc rgb '{}' title {}", i,
                             colour, gnuplot_quoted(series[i].label));
        // A comma and a backslash carry the plot command on to the next series; the last one ends
        // it with a bare newline.
        plots += i + 1 < series.size() ? ", \\\n" : "\n";
    }
    script += plots;
    return script;
}

// Flattens the runs of all sizes into points, estimates their start times if the file has none,
// then writes one block and one line per chosen size. Errors are thrown before any text is
// returned, so a caller never gets half a script.
std::string timeline_script(const SavedSweep &sweep, const std::vector<std::int64_t> &sizes, const std::string &format)
{
    if (!sweep.has_runs()) {
        throw InputError(sweep.path, 0,
                         "the timeline needs the sweep's runs: give the JSON that run --json wrote (none lies beside "
                         "this file)");
    }
    std::vector<std::int64_t> chosen = sizes;
    if (chosen.empty()) {
        // By default a few sizes spread over the sweep's (the smallest, the largest and evenly between them by
        // their place), not one series per size: 24 series of near-identical markers cannot be told apart.
        std::vector<std::int64_t> every;
        for (const auto &[size, runs] : sweep.runs) {
            every.push_back(size);
        }
        const std::size_t few = std::min(every.size(), timeline_default_series);
        for (std::size_t k = 0; k < few; ++k) {
            // Spreads `few` places from first to last, rounding to the nearest: 24 sizes and 4
            // series give the places 0, 8, 15 and 23. A single size is handled apart, as few - 1
            // would divide by zero. With no more sizes than `few`, each is taken once.
            chosen.push_back(every[few == 1 ? 0 : (k * (every.size() - 1) + (few - 1) / 2) / (few - 1)]);
        }
    }
    // The hint about --sizes appears only when the choice was made here and left some sizes out.
    const std::string key_title =
        sizes.empty() && chosen.size() < sweep.runs.size()
            ? fmt::format("size ({} of {}; --sizes for others)", chosen.size(), sweep.runs.size())
            : std::string("size");
    struct Point {
        std::int64_t size;
        int index;
        double start;
        double latency;
    };
    std::vector<Point> points;
    for (const auto &[size, runs] : sweep.runs) {
        for (const RunRecord &run : runs) {
            points.push_back({size, run.index, run.started_s, run.result.latency_us});
        }
    }
    if (!sweep.starts_recorded) {
        // Without start times, the passes of an interleaved sweep one after the other, each taking the sizes
        // smallest first, each run as long as its job took.
        std::vector<std::pair<std::pair<int, std::int64_t>, double>> order;
        for (const auto &[size, runs] : sweep.runs) {
            for (const RunRecord &run : runs) {
                order.push_back({{run.index, size}, run.result.wall.count()});
            }
        }
        // Pairs sort by run index first and size second, which is the assumed order: with sizes 1
        // and 8, run 0 of 1, run 0 of 8, run 1 of 1, run 1 of 8.
        std::sort(order.begin(), order.end());
        std::map<std::pair<int, std::int64_t>, double> start;
        double clock = 0.0;
        for (const auto &[key, wall] : order) {
            // A run starts where the clock stands before its own duration is added: durations of
            // 2, 3 and 2 s give starts at 0, 2 and 5 s.
            start[key] = clock;
            clock += wall;
        }
        for (Point &point : points) {
            // The key is always found, because `order` and `points` were filled from the same
            // runs.
            point.start = start[{point.index, point.size}];
        }
    }
    std::string script = format == "svg" ? terminal_line(format, 1100, 640, 13) : terminal_line(format, 1400, 800, 13);
    std::vector<PlotSeries> one(1);
    one.front().facts = facts_of(sweep);
    script += title_lines("Each run's one-way latency over the sweep", subtitle(one));
    // The doubled quote in the second text is how gnuplot writes an apostrophe inside a
    // single-quoted string.
    script += sweep.starts_recorded
                  ? "set xlabel 'seconds since the sweep started'\n"
                  : "set xlabel 'seconds since the sweep started (estimated from the run order and each run''s "
                    "duration)'\n";
    script += "set ylabel 'one-way latency (µs)'\n";
    script += "set logscale y\nset format y '%g'\n";
    script += "set grid xtics ytics mytics lw 1 lc rgb '#e4e4e4', lw 1 lc rgb '#f0f0f0'\n";
    script += "set key outside right top Left reverse box lc rgb '#999999' width 1 samplen 2 title " +
              gnuplot_quoted(key_title) + "\n";
    std::string plots;
    std::size_t drawn = 0;
    for (const std::int64_t size : chosen) {
        std::vector<Point> mine;
        std::copy_if(points.begin(), points.end(), std::back_inserter(mine),
                     [&](const Point &p) { return p.size == size; });
        // Sizes from the caller are not checked before this point, so one that the sweep did not
        // run is refused here.
        if (mine.empty()) {
            throw InputError(sweep.json_path, 0, fmt::format("no run of {} in the file", format_size(size)));
        }
        // linespoints joins the points in the order of the data, so unsorted runs would draw a
        // line going back in time.
        std::sort(mine.begin(), mine.end(), [](const Point &a, const Point &b) { return a.start < b.start; });
        script += fmt::format("$size{} << EOD\n", drawn);
        for (const Point &p : mine) {
            script += fmt::format("{:.6f} {}\n", p.start, p.latency);
        }
        script += "EOD\n";
        // The marker changes each time the colours run out: series 0 to 7 have type 5, 8 to 15
        // type 7, then 9 and 11. Colour and marker together repeat only from the 33rd series on.
        plots += fmt::format("{}$size{} using 1:2 with linespoints lw 1.5 pt {} ps 0.8 lc rgb '{}' title {}",
                             plots.empty() ? "plot " : ", \\\n     ", drawn, 5 + 2 * (drawn / std::size(colours) % 4),
                             colours[drawn % std::size(colours)], gnuplot_quoted(format_size(size)));
        ++drawn;
    }
    return script + plots + "\n";
}

}  // namespace sweep
