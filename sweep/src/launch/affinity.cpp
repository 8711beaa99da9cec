#include "launch/affinity.hpp"

#include <sched.h>

#include <algorithm>

namespace sweep {

std::vector<int> usable_cores()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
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
    if (left > 0) {
        sched_setaffinity(0, sizeof set, &set);
    }
}

}  // namespace sweep
