// The `plot` verb: saved files drawn through gnuplot (plot/): sweeps in one log-log picture and one sweep's runs
// against time (plot/sweep_plot.hpp), an `ab` file's ratios by size (plot/ab_plot.hpp), two matrices' files as the
// heatmap of each pair's change or side by side on one colour scale (plot/heatmap.hpp). This verb reads the files,
// tells which kind each is and hands them to the picture that draws them.
#pragma once

#include "base/exit_status.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace sweep {

struct PlotRequest {
    std::vector<std::string> inputs;
    std::vector<std::string> labels;  // one per input, in order; fewer is fine
    std::string output;               // FILE.svg or FILE.png
    bool timeline = false;            // inputs: one sweep's JSON (or the CSV it lies beside)
    std::string sizes;                // the timeline's sizes as given (e.g. "8,1K,64K"); empty: all
    bool side_by_side = false;        // two matrices: both heatmaps on one scale, not the heatmap of their change
    bool tails = false;               // one sweep of run --tails: its percentiles of single round trips
};

// Reads the files and draws them; returns the exit status (success; refused: unreadable input, a file without a
// figure, a picture that cannot be written, options that do not go together; picture_failed: gnuplot missing or
// failed). The old picture stays unless the new one is whole.
ExitStatus plot_files(const PlotRequest &request, std::ostream &err);

}  // namespace sweep
