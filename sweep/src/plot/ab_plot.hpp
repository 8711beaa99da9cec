// The picture of an `ab` file: the ratio new/base of each size (the median of its pairs) with its interval as a
// band, the line of no change and the two threshold lines; a size whose interval clears a threshold line is
// marked. Drawn through plot/gnuplot.hpp.
#pragma once

#include "files/ab_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

// The gnuplot script that draws `saved` as a picture of the type `output` names, on gnuplot's standard output
// (data inline).
std::string ab_plot_script(const SavedAb &saved, const std::string &output);

}  // namespace sweep
