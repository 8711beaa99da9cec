// latency-where: prints where this process runs, on one line: the host name, the cores it may run on and the
// host's network addresses, separated by tabs ("node1<TAB>3<TAB>10.0.0.1,fe80::1"). latency-sweep matrix starts
// it under the launcher with a pair's placement words, to check that the ranks land where it asked.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/version.hpp"
#include "launch/affinity.hpp"

namespace {

std::string addresses()
{
    std::string list;
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return list;
    }
    for (const ifaddrs *i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        const int family = i->ifa_addr->sa_family;
        const void *address = nullptr;
        if (family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
        } else if (family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr;
        }
        if (address != nullptr && inet_ntop(family, address, text, sizeof text) != nullptr) {
            if (!list.empty()) {
                list += ',';
            }
            list += text;
        }
    }
    freeifaddrs(interfaces);
    return list;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", sweep::version_line("latency-where").c_str());
        return 0;
    }
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::printf("%s\t%s\t%s\n", host, sweep::format_core_list(sweep::usable_cores()).c_str(), addresses().c_str());
    return 0;
}
