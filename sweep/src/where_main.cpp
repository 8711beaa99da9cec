// latency-where: prints where this process may run, "host<TAB>cores", on one line. latency-sweep matrix starts
// it under the launcher with a pair's placement words to check that the ranks land where it asked.
#include <unistd.h>

#include <cstdio>

#include "launcher.hpp"
#include "node_list.hpp"

int main() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::printf("%s\t%s\n", host, sweep::format_core_list(sweep::usable_cores()).c_str());
    return 0;
}
