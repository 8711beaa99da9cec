// Linked into a test build of the benchmark: at MPI_Finalize, rank 1 tells rank 0 the cores it was allowed to run
// on and its host's IPv4 addresses but loopback, and rank 0 appends "cores 0<TAB>cores 1<TAB>addresses 0<TAB>
// addresses 1" to the file named by
// LATENCY_PLACEMENT_LOG. The matrix tests read it to see where every job of a matrix really ran, independently of
// the tool's own probe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mpi.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string host_addresses()
{
    std::string list;
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return list;
    }
    for (const ifaddrs *i = interfaces; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (!list.empty()) {
            list += ',';
        }
        list += text;
    }
    freeifaddrs(interfaces);
    return list;
}

std::string allowed_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            if (!list.empty()) {
                list += ',';
            }
            list += std::to_string(cpu);
        }
    }
    return list;
}

}  // namespace

extern "C" int MPI_Finalize()
{
    int rank = 0, size = 0;
    PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
    PMPI_Comm_size(MPI_COMM_WORLD, &size);
    const char *log = std::getenv("LATENCY_PLACEMENT_LOG");
    if (size == 2 && log != nullptr) {
        constexpr int tag = 32000;
        char cores[4096] = {}, host[4096] = {};
        if (rank == 1) {
            const std::string my_cores = allowed_cores(), my_host = host_addresses();
            std::strncpy(cores, my_cores.c_str(), sizeof cores - 1);
            std::strncpy(host, my_host.c_str(), sizeof host - 1);
            PMPI_Send(cores, sizeof cores, MPI_CHAR, 0, tag, MPI_COMM_WORLD);
            PMPI_Send(host, sizeof host, MPI_CHAR, 0, tag, MPI_COMM_WORLD);
        } else {
            PMPI_Recv(cores, sizeof cores, MPI_CHAR, 1, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            PMPI_Recv(host, sizeof host, MPI_CHAR, 1, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            std::string line = allowed_cores();
            for (const std::string &field : {std::string(cores), host_addresses(), std::string(host)}) {
                line += '\t';
                line += field;
            }
            line += '\n';
            const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
                close(fd);
            }
        }
    }
    return PMPI_Finalize();
}
