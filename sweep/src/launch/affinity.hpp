// The CPUs this process may use, and keeping this tool (and what it starts later) off the measuring ones.
#pragma once

#include <vector>

namespace sweep {

// The CPUs this process may run on, in ascending order.
std::vector<int> usable_cores();

// Moves this process (and so whatever it starts later) to the `usable` CPUs other than `avoid`, when any are left.
void keep_off_cores(const std::vector<int> &usable, const std::vector<int> &avoid);

}  // namespace sweep
