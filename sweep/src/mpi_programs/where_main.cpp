// latency-where: prints where this process runs, on one line: the host name, the cores it may run on and the
// host's network addresses, separated by tabs ("node1<TAB>3<TAB>10.0.0.1,fe80::1"). latency-sweep matrix starts
// it under the launcher with a pair's placement words, to check that the ranks land where it asked.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/version.hpp"
#include "launch/placement.hpp"

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", sweep::version_line("latency-where").c_str());
        return 0;
    }
    const sweep::Landing landing = sweep::this_landing();
    std::string addresses;
    for (const std::string &address : landing.addresses) {
        addresses += (addresses.empty() ? "" : ",") + address;
    }
    std::printf("%s\t%s\t%s\n", landing.host.c_str(), landing.cores.c_str(), addresses.c_str());
    return 0;
}
