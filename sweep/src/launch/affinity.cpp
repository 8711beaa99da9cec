/*
 * Reads this process's CPU affinity as a list of numbers, checks requested cores against it, and
 * can narrow it. The list from usable_cores feeds the rest: unusable_cores fetches it itself,
 * while one_cpu_only and keep_off_cores are handed it. Both checks answer with a message, where an
 * empty string means no objection.
 */
#include "launch/affinity.hpp"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>

namespace sweep {

std::vector<int> usable_cores()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    // On failure the list stays empty: unusable_cores then reports each core it is given, and
    // one_cpu_only takes it as too few CPUs.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cores;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cores.push_back(cpu);
        }
    }
    return cores;
}

std::string format_core_list(std::vector<int> cores)
{
    std::sort(cores.begin(), cores.end());
    std::string text;
    // i starts a run of neighbours and j ends it: for 0,1,2,3,8 the first pass stops at j = 3 and
    // writes "0-3", the next starts at i = 4 and writes "8".
    for (std::size_t i = 0; i < cores.size();) {
        std::size_t j = i;
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1) {
            ++j;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += j == i ? fmt::format("{}", cores[i]) : fmt::format("{}-{}", cores[i], cores[j]);
        i = j + 1;
    }
    return text;
}

std::string unusable_cores(const std::vector<int> &cores)
{
    const std::vector<int> usable = usable_cores();
    std::vector<int> outside;
    for (int core : cores) {
        if (std::find(usable.begin(), usable.end(), core) == usable.end()) {
            outside.push_back(core);
        }
    }
    if (outside.empty()) {
        return "";
    }
    const bool one = outside.size() == 1;
    return fmt::format("{} {} {} not {} this process may run on; it may run on {}", one ? "CPU" : "CPUs",
                       format_core_list(outside), one ? "is" : "are", one ? "one" : "ones", format_core_list(usable));
}

std::string one_cpu_only(const std::vector<int> &usable)
{
    if (usable.size() >= 2) {
        return "";
    }
    return fmt::format("this process may run on one CPU{}{}, and the built-in launcher would put both ranks on it, "
                       "where each round trip waits for the scheduler; run it where it may use two CPUs (taskset -c "
                       "2,3 ...), or give launcher words of your own after --",
                       usable.empty() ? "" : ", ", format_core_list(usable));
}

void keep_off_cores(const std::vector<int> &usable, const std::vector<int> &avoid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int left = 0;
    for (int cpu : usable) {
        if (std::find(avoid.begin(), avoid.end(), cpu) == avoid.end()) {
            CPU_SET(cpu, &set);
            ++left;
        }
    }
    // With no CPU left the mask would be empty, which the kernel refuses, so the process stays
    // where it is.
    if (left > 0) {
        sched_setaffinity(0, sizeof set, &set);
    }
}

}  // namespace sweep
