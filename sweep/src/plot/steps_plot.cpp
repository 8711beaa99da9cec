/*
 * Builds the gnuplot script for a step search: the latency curve with its interval band, a dashed
 * vertical line and a label at each step found, and markers on the step's two sides. The text is
 * put together in the order gnuplot needs, settings and data blocks first and the single plot
 * command last. Nothing is drawn here; the caller gets the script as a string.
 */
#include "plot/steps_plot.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

namespace sweep {

std::string steps_script(const StepSearch &search, const std::string &label, const std::string &subtitle,
                         const std::string &format)
{
    std::string script = format == "svg" ? terminal_line(format, 960, 640, 13) : terminal_line(format, 1200, 800, 13);
    script += title_lines("Where the one-way latency steps (median of the rounds, band of its interval)", subtitle);
    script += "set xlabel 'message size (bytes)'\n";
    script += "set ylabel 'one-way latency (µs)'\n";
    script += "set logscale xy\nset format y '%g'\n";
    // Size tics at every power of four of the range, named as the tables name sizes.
    std::string tics;
    // Takes the last point as the largest, so the curve has to be in ascending order of size for
    // the tics to reach its end.
    const std::int64_t largest = search.curve.empty() ? 1 : search.curve.back().size;
    for (std::int64_t size = 1; size <= largest * 4 && size <= (std::int64_t{1} << 40); size *= 4) {
        tics += fmt::format("{}{} {}", tics.empty() ? "" : ", ", gnuplot_quoted(format_size(size)), size);
    }
    script += "set xtics (" + tics + ")\n";
    script += "set grid xtics ytics lw 1 lc rgb '#e4e4e4'\n";
    // The key at the bottom right, where a curve that rises leaves room, and the steps' labels at the top.
    script += "set key bottom right Left reverse box lc rgb '#999999' opaque width 2 spacing 1.2 samplen 2\n";
    script += "set autoscale xfix\n";
    script += "$curve << EOD\n";
    bool any_point = false;
    for (const CurvePoint &point : search.curve) {
        // A size of 0 cannot be placed on the log axis. any_point records whether a row was
        // written at all, which decides the x range further down.
        if (point.size > 0) {
            script += fmt::format("{} {} {} {}\n", point.size, point.latency.ci_low, point.latency.median,
                                  point.latency.ci_high);
            any_point = true;
        }
    }
    script += "EOD\n";
    script += "$sides << EOD\n";
    int number = 0;
    for (const FoundStep &step : search.steps) {
        // Candidates with another outcome are left out here and in the loop below; both need the
        // same test, or markers and lines would disagree.
        if (step.outcome != StepOutcome::step) {
            continue;
        }
        const StepJudgement &j = step.judgement;
        // Two rows a step, the size and median below it and then at it. Sizes are raised to at
        // least 1 for the log axis, so a step from 0 to 1 byte has both markers at x = 1.
        script += fmt::format("{} {}\n{} {}\n", std::max<std::int64_t>(step.below_bytes, 1), j.below.median,
                              std::max<std::int64_t>(step.at_bytes, 1), j.at.median);
        ++number;
    }
    script += "EOD\n";
    number = 0;
    for (const FoundStep &step : search.steps) {
        if (step.outcome != StepOutcome::step) {
            continue;
        }
        ++number;
        const StepJudgement &j = step.judgement;
        const std::int64_t at = std::max<std::int64_t>(step.at_bytes, 1);
        // The x is in data units and the y in graph units from 0 to 1, so the line spans the full
        // height whatever the latency range.
        script += fmt::format("set arrow {} from {}, graph 0 to {}, graph 1 nohead dt 2 lw 1.5 lc rgb '#c0392b'\n",
                              number, at, at);
        // The label names the step's own size, not the raised one. A jump of 1.5 at 4096 with
        // ratio 1.3 reads "4096 B: +1.50 µs (x1.30)".
        const std::string text =
            fmt::format("{} B: {:+.2f} µs (x{:.2f})", step.at_bytes, j.jump.median, j.ratio.median);
        // Labels staggered down the picture, so that steps close together keep theirs apart.
        script += fmt::format("set label {} {} at {}, graph {:.2f} left offset 0.5,0 font ',11' textcolor rgb "
                              "'#c0392b'\n",
                              number + 10, gnuplot_quoted(text), at, 0.95 - 0.06 * ((number - 1) % 8));
    }
    // Without a point there is nothing to scale the x axis from, so it gets a fixed range that is
    // positive, as a log axis requires.
    if (!any_point) {
        script += "set xrange [1:2]\n";
    }
    script += "plot $curve using 1:2:4 with filledcurves fillstyle transparent solid 0.20 noborder lc rgb '#1f77b4' "
              "notitle, \\\n";
    // Left without a line end, because the markers may still be joined to the same command.
    script += fmt::format("     $curve using 1:3 with linespoints lw 2 pt 7 ps 0.5 lc rgb '#1f77b4' title {}",
                          gnuplot_quoted(label.empty() ? "median one-way latency" : label));
    // number now holds the count of steps drawn; at zero the $sides block is empty and is kept out
    // of the plot and its key.
    if (number > 0) {
        script += ", \\\n     $sides using 1:2 with points pt 9 ps 1.2 lc rgb '#c0392b' title 'the two sides of "
                  "each step'";
    }
    script += "\n";
    return script;
}

}  // namespace sweep
