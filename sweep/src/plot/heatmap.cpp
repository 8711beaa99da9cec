#include "plot/heatmap.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "export/matrix_table.hpp"
#include "plot/plot.hpp"
#include "benchmark/benchmark_job.hpp"
#include "base/units.hpp"

namespace sweep {
namespace {

// A text in gnuplot's single quotes, where a quote is written twice.
std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string heatmap_script(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                           const std::string &output, const std::string &noun)
{
    const std::size_t n = nodes.size();
    const int side = static_cast<int>(std::clamp<std::size_t>(n * 44 + 160, 420, 1400));
    std::string script;
    if (plot_format(output) == "svg")
        script +=
            fmt::format("set terminal svg size {},{} dynamic font 'sans,11' background '#ffffff'\n", side + 80, side);
    else
        script +=
            fmt::format("set terminal pngcairo size {},{} font 'sans,10' background '#ffffff'\n", side + 80, side);
    script += fmt::format("set output {}\n", quoted(output));
    std::int64_t size = pairs.empty() ? 0 : pairs.front().size;
    script +=
        fmt::format("set title {}\n",
                    quoted(fmt::format("Median one-way latency between {}s, {} messages", noun, format_size(size))));
    script += fmt::format("set xlabel {}\nset ylabel {}\n", quoted(noun), quoted(noun));
    script += "set cblabel 'microseconds'\nset size ratio -1\nunset key\nset tics scale 0\n";
    script += "set palette defined (0 '#fff7ec', 1 '#fdbb84', 2 '#d7301f', 3 '#7f0000')\n";
    script += fmt::format("set xrange [-0.5:{}.5]\nset yrange [{}.5:-0.5]\n", n - 1, n - 1);
    std::string tics;
    for (std::size_t i = 0; i < n; ++i) tics += fmt::format("{}{} {}", i ? ", " : "", quoted(nodes[i]), i);
    script += fmt::format("set xtics ({}) rotate by 90 right\nset ytics ({})\n", tics, tics);
    script += "$cells << EOD\n";
    for (std::size_t row = 0; row < n; ++row)
        for (std::size_t column = 0; column < n; ++column) {
            const PairRecord *pair = row == column ? nullptr : find_pair(pairs, nodes[row], nodes[column]);
            script += pair ? fmt::format("{} {} {:.6f}\n", column, row, pair->median_us())
                           : fmt::format("{} {} NaN\n", column, row);
        }
    script += "EOD\n";
    script += "plot $cells using 1:2:3 with image";
    if (n <= 20) script += ", '' using 1:2:(strcol(3) eq 'NaN' ? '' : sprintf('%.2f', $3)) with labels font ',8'";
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
    char script_path[] = "/tmp/latency-sweep-heatmap-XXXXXX";
    const int fd = mkstemp(script_path);
    if (fd < 0) {
        err << "latency-sweep: cannot write the heatmap's gnuplot script to /tmp\n";
        return 3;
    }
    close(fd);
    std::ofstream(script_path) << script;
    // gnuplot prints no result line: only whether it started and how it ended matter here.
    JobRequest gnuplot;
    gnuplot.argv = {"gnuplot", script_path};
    const JobResult result = run_job(gnuplot);
    std::remove(script_path);
    if (result.status == JobStatus::launch_failed) {
        err << "latency-sweep: gnuplot is not installed (Debian's gnuplot-nox), so " << output << " was not drawn\n";
        return 3;
    }
    if (result.status == JobStatus::exit_nonzero || result.status == JobStatus::interrupted) {
        err << "latency-sweep: gnuplot could not draw " << output << ": " << result.stderr_text << '\n';
        return 3;
    }
    return 0;
}

}  // namespace sweep
