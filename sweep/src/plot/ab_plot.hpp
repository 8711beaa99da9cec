// The picture of an `ab` file: the ratio new/base of each size (the median of its pairs) with its interval as a
// band, the line of no change and the two threshold lines; a size whose interval clears a threshold line is
// marked. The axis reaches at most ab_plot_reach thresholds from 1; a size beyond sits at the edge with its ratio.
// Drawn through plot/gnuplot.hpp.
#pragma once

#include "files/ab_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

// How far from 1 the ratio axis reaches at most, in thresholds: 6 is 0.7 to 1.3 at the default 5%.
inline constexpr double ab_plot_reach = 6.0;

// The gnuplot script that draws `saved` as a picture of the type `output` names, on gnuplot's standard output
// (data inline).
std::string ab_plot_script(const SavedAb &saved, const std::string &output);

}  // namespace sweep
