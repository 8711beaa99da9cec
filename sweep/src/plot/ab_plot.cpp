#include "plot/ab_plot.hpp"

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace sweep {

std::string ab_plot_script(const SavedAb &saved, const std::string &output)
{
    const std::string format = picture_format(output);
    std::string script = format == "svg" ? terminal_line(format, 960, 600, 13) : terminal_line(format, 1200, 750, 13);
    // The subtitle says which side was which.
    const std::string sides = saved.base_side.empty() && saved.new_side.empty()
                                  ? ""
                                  : fmt::format("base: {}    new: {}", saved.base_side.empty() ? "?" : saved.base_side,
                                                saved.new_side.empty() ? "?" : saved.new_side);
    script += title_lines("Ratio new/base by message size (median of the pairs, band: its interval)", sides);
    script += "set xlabel 'message size'\n";
    script += "set ylabel 'ratio new/base'\n";
    script += "set grid ytics lc rgb '#dddddd'\n";
    // Under the plot, where it covers no size (top left it hid the 0 B band).
    script += "set key at screen 0.5, screen 0.015 center bottom horizontal box maxrows 2\nset bmargin 8\n";
    script += "set format y '%g'\n";

    // One place per size measured (0 B included), named in human units; a tic label every few sizes when many.
    std::vector<const SavedRatio *> drawn;
    for (const SavedRatio &ratio : saved.sizes) {
        if (ratio.comparison.pairs > 0) {
            drawn.push_back(&ratio);
        }
    }
    const std::size_t step = std::max<std::size_t>(1, (drawn.size() + 11) / 12);
    std::string tics;
    for (std::size_t i = 0; i < drawn.size(); i += step) {
        tics += fmt::format("{}\"{}\" {}", tics.empty() ? "" : ", ", format_size(drawn[i]->size), i);
    }
    if (!tics.empty()) {
        script += "set xtics (" + tics + ")\n";
    }
    script += fmt::format("set xrange [-0.5:{}]\n", std::max<double>(0.5, static_cast<double>(drawn.size()) - 0.5));

    // The y range holds the bands and the threshold lines, with a margin; but no further than ab_plot_reach times
    // the threshold from 1, so that one size 2.8 times slower does not squash the band of every other flat. A
    // size beyond is drawn at the edge, marked with its ratio.
    const double reach = ab_plot_reach * saved.threshold;
    double low = 1.0 - saved.threshold;
    double high = 1.0 + saved.threshold;
    for (const SavedRatio *ratio : drawn) {
        low = std::min(low, ratio->comparison.ratio_low);
        high = std::max(high, ratio->comparison.ratio_high);
    }
    const bool clipped = low < 1.0 - reach || high > 1.0 + reach;
    low = std::max(low, 1.0 - reach);
    high = std::min(high, 1.0 + reach);
    const double margin = (high - low) * 0.08;
    script += fmt::format("set yrange [{:.6g}:{:.6g}]\n", low - margin, high + margin);
    if (clipped) {
        script +=
            fmt::format("set ylabel 'ratio new/base (axis clipped to {:.4g} to {:.4g})'\n", 1.0 - reach, 1.0 + reach);
    }

    script += "$ratios << EOD\n";
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const PairedComparison &c = drawn[i]->comparison;
        script += fmt::format("{} {} {} {} {}\n", i, c.ratio, c.ratio_low, c.ratio_high,
                              c.verdict == Change::regressed || c.verdict == Change::improved ? 1 : 0);
    }
    script += "EOD\n";
    // The sizes whose ratio lies beyond the axis: at its edge, with their ratio.
    std::string above;
    std::string below;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const double ratio = drawn[i]->comparison.ratio;
        if (ratio > high + margin) {
            above += fmt::format("{} {} \"{:.3g}x\"\n", i, high + margin * 0.5, ratio);
        } else if (ratio < low - margin) {
            below += fmt::format("{} {} \"{:.3g}x\"\n", i, low - margin * 0.5, ratio);
        }
    }
    script += "$above << EOD\n" + above + "EOD\n$below << EOD\n" + below + "EOD\n";
    const std::string upper = fmt::format("{:.4g}", 1.0 + saved.threshold);
    const std::string lower = fmt::format("{:.4g}", 1.0 - saved.threshold);
    script += "plot $ratios using 1:3:4 with filledcurves fillstyle transparent solid 0.25 noborder "
              "lc rgb '#1f77b4' title 'interval of the ratio', \\\n";
    script += "     $ratios using 1:2 with linespoints lw 2 pt 7 ps 0.6 lc rgb '#1f77b4' title 'ratio (median)', \\\n";
    script += "     $ratios using 1:($5 > 0 ? $2 : 1/0) with points pt 6 ps 1.6 lw 2 lc rgb '#d62728' "
              "title 'changed (interval beyond a threshold)', \\\n";
    script += "     1 with lines dt 2 lw 1 lc rgb '#444444' title 'no change', \\\n";
    script += fmt::format("     {} with lines dt 3 lw 1.5 lc rgb '#d62728' title 'threshold {} and {}', \\\n", upper,
                          lower, upper);
    script += fmt::format("     {} with lines dt 3 lw 1.5 lc rgb '#d62728' notitle", lower);
    // Each block's marker and its ratio under it (above the axis) or over it (below), the first one titled.
    bool titled = false;
    for (const auto &[block, data, marker, offset] :
         {std::tuple{"$above", &above, 9, -1.4}, {"$below", &below, 11, 1.4}}) {
        if (data->empty()) {
            continue;
        }
        script += fmt::format(", \\\n     {} using 1:2 with points pt {} ps 1.8 lc rgb '#d62728' {}", block, marker,
                              titled ? "notitle" : "title 'beyond the axis (its ratio by it)'");
        script += fmt::format(", \\\n     {} using 1:2:3 with labels center offset 0,{} font ',11' textcolor rgb "
                              "'#d62728' notitle",
                              block, offset);
        titled = true;
    }
    script += "\n";
    return script;
}

}  // namespace sweep
