// The CPUs this process may use, and keeping this tool (and what it starts later) off the measuring ones.
#pragma once

#include <string>
#include <vector>

namespace sweep {

// The largest CPU number this tool handles (the affinity mask's last).
inline constexpr int max_cpu = 1023;

// The CPUs this process may run on, in ascending order.
std::vector<int> usable_cores();

// Cores as a compact list, lowest first: {3, 0, 1, 2, 8} is "0-3,8".
std::string format_core_list(std::vector<int> cores);

// Empty when each of `cores` is a CPU this process may run on; otherwise which are not, and which it may:
// "CPU 99 is not one this process may run on; it may run on 0-14".
std::string unusable_cores(const std::vector<int> &cores);

// Empty when this process may run on two CPUs or more; otherwise why the built-in launcher cannot place two ranks
// (under `taskset -c 3` both would share CPU 3, and a round trip would measure the scheduler, milliseconds for
// microseconds): "this process may run on one CPU, 3: ...".
std::string one_cpu_only(const std::vector<int> &usable);

// Moves this process (and so whatever it starts later) to the `usable` CPUs other than `avoid`, when any are left.
void keep_off_cores(const std::vector<int> &usable, const std::vector<int> &avoid);

}  // namespace sweep
