// The picture of `steps`: the coarse sweep's curve (median, band of its interval) on log axes, and each step named
// marked at its first size by a dashed line, its two sides as points and a label: "3000 B: +2.27 µs (x2.37)".
#pragma once

#include <string>

#include "model/steps_record.hpp"

namespace sweep {

// The gnuplot script (no output set) for `format` ("svg" or "png"); `label` names the curve, `subtitle` is said
// under the title (neither is read as anything but text).
std::string steps_script(const StepSearch &search, const std::string &label, const std::string &subtitle,
                         const std::string &format);

}  // namespace sweep
