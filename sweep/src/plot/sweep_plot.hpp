// The sweep pictures of `plot` (verbs/plot.hpp), drawn through gnuplot (plot/gnuplot.hpp). The sweep picture is latency
// against size on log-log axes, the median as a line and the min-max range as a band, with a subtitle saying what was
// measured where the files say it; the timeline is each run's figure against the time it ran, one series per size,
// so that a machine's flips between levels show.
#pragma once

#include "files/saved_sweep.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

struct PlotSeries {
    std::string label;
    std::vector<SavedSize> sizes;
    SweepFacts facts;
};

// The name of the series of `sweep`: `given` when set, else the label given to run, else the library and cores,
// else the file's name.
std::string series_label(const SavedSweep &sweep, const std::string &given);

// "MPICH 4.0.2, cores 0,1, 5 runs per size, 2026-12-22": the facts every series shares ("" when none).
std::string subtitle(const std::vector<PlotSeries> &series);

// The gnuplot script that draws `series` as a picture of `format` ("svg" or "png") on gnuplot's standard output.
std::string plot_script(const std::vector<PlotSeries> &series, const std::string &format);

// How many sizes the timeline draws when none are asked for.
inline constexpr std::size_t timeline_default_series = 4;

// The timeline of one sweep's runs (`sizes` empty: timeline_default_series sizes spread over the sweep's, the
// smallest and the largest among them), or throws InputError when it has none to draw.
std::string timeline_script(const SavedSweep &sweep, const std::vector<std::int64_t> &sizes, const std::string &format);

}  // namespace sweep
