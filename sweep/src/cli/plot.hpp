// The `plot` verb's command line.
#pragma once

#include "base/exit_status.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sweep {

struct PlotOptions {
    std::vector<std::string> inputs;
    std::vector<std::string> labels;
    std::string output;
    bool timeline = false;
    std::string sizes;
    bool side_by_side = false;  // two matrices: both heatmaps on one scale, not the heatmap of their change
    bool tails = false;         // one sweep of run --tails: its percentiles of single round trips
};

CLI::App *add_plot_command(CLI::App &app, PlotOptions &options);

// Draws the saved sweeps; the exit status.
ExitStatus plot_verb(const PlotOptions &options);

}  // namespace sweep
