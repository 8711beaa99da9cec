#include "plot/heatmap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "base/units.hpp"
#include "plot/gnuplot.hpp"

namespace sweep {
std::string heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                           const std::string &output, const std::string &noun)
{
    const std::size_t n = nodes.size();
    const int side = static_cast<int>(std::clamp<std::size_t>(n * 44 + 160, 420, 1400));
    std::string script;
    if (picture_format(output) == "svg") {
        script +=
            fmt::format("set terminal svg size {},{} dynamic font 'sans,11' background '#ffffff'\n", side + 80, side);
    } else {
        script +=
            fmt::format("set terminal pngcairo size {},{} font 'sans,10' background '#ffffff'\n", side + 80, side);
    }
    script += fmt::format("set output {}\n", gnuplot_quoted(output));
    std::int64_t size = pairs.empty() ? 0 : pairs.front().size;
    script += fmt::format(
        "set title {}\n",
        gnuplot_quoted(fmt::format("Median one-way latency between {}s, {} messages", noun, format_size(size))));
    script += fmt::format("set xlabel {}\nset ylabel {}\n", gnuplot_quoted(noun), gnuplot_quoted(noun));
    script += "set cblabel 'microseconds'\nset size ratio -1\nunset key\nset tics scale 0\n";
    script += "set palette defined (0 '#fff7ec', 1 '#fdbb84', 2 '#d7301f', 3 '#7f0000')\n";
    script += fmt::format("set xrange [-0.5:{}.5]\nset yrange [{}.5:-0.5]\n", n - 1, n - 1);
    std::string tics;
    for (std::size_t i = 0; i < n; ++i) {
        tics += fmt::format("{}{} {}", i ? ", " : "", gnuplot_quoted(nodes[i]), i);
    }
    script += fmt::format("set xtics ({}) rotate by 90 right\nset ytics ({})\n", tics, tics);
    script += "$cells << EOD\n";
    for (std::size_t row = 0; row < n; ++row) {
        for (std::size_t column = 0; column < n; ++column) {
            const PairRecord *pair = row == column ? nullptr : find_pair(pairs, nodes[row], nodes[column]);
            script += pair ? fmt::format("{} {} {:.6f}\n", column, row, pair->median_us())
                           : fmt::format("{} {} NaN\n", column, row);
        }
    }
    script += "EOD\n";
    script += "plot $cells using 1:2:3 with image";
    if (n <= 20) {
        script += ", '' using 1:2:(strcol(3) eq 'NaN' ? '' : sprintf('%.2f', $3)) with labels font ',8'";
    }
    script += "\n";
    return script;
}

int draw_heatmap(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs, const std::string &output,
                 const std::string &noun, std::ostream &err)
{
    std::string script;
    try {
        script = heatmap_script(nodes, pairs, output, noun);
    } catch (const std::invalid_argument &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 3;
    }
    return draw_with_gnuplot(script, output, err);
}

}  // namespace sweep
