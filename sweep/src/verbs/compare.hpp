// The `compare` verb: size by size, did NEW regress against BASE?
#pragma once

#include "files/sweep_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

enum class Verdict { same, regressed, improved, only_in_base, only_in_new };

std::string to_string(Verdict verdict);

// Regressed: the new median exceeds the base median by more than `threshold` (0.05 = 5%) and the two confidence
// intervals do not overlap. Improved is the mirror image. Anything else is the same.
Verdict judge(const Summary &base, const Summary &now, double threshold);

// Prints the table; returns 1 when a size regressed, 0 when none did, 2 when an input cannot be read.
int compare_files(const std::string &base, const std::string &now, double threshold, std::ostream &out,
                  std::ostream &err);

}  // namespace sweep
