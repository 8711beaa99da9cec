// The `plot` verb: saved sweeps drawn through gnuplot (plot/gnuplot.hpp),
// latency against size on log-log axes, the median as a line and the min-max range as a band.
#pragma once

#include "files/sweep_record.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace sweep {

struct PlotSeries {
    std::string label;
    std::vector<SavedSize> sizes;
};

// The gnuplot script that draws `series` into `output` (data inline).
std::string plot_script(const std::vector<PlotSeries> &series, const std::string &output);

// Reads the CSVs and draws them; returns the exit status (0, 2 unreadable input, 3 gnuplot missing or failed).
int plot_files(const std::vector<std::string> &inputs, const std::string &output, std::ostream &err);

}  // namespace sweep
