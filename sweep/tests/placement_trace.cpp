// Linked into a test build of the benchmark: at MPI_Finalize, rank 1 tells rank 0 the cores it was allowed to run
// on, and rank 0 appends "cores of rank 0<TAB>cores of rank 1" to the file named by LATENCY_PLACEMENT_LOG. The
// matrix tests read it to see where every job of a matrix really ran, independently of the tool's own probe.
#include <fcntl.h>
#include <mpi.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string allowed_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            if (!list.empty()) list += ',';
            list += std::to_string(cpu);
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
        char cores[4096] = {};
        if (rank == 1) {
            const std::string mine = allowed_cores();
            std::strncpy(cores, mine.c_str(), sizeof cores - 1);
            PMPI_Send(cores, sizeof cores, MPI_CHAR, 0, tag, MPI_COMM_WORLD);
        } else {
            PMPI_Recv(cores, sizeof cores, MPI_CHAR, 1, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            const std::string line = allowed_cores() + "\t" + cores + "\n";
            const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
                close(fd);
            }
        }
    }
    return PMPI_Finalize();
}
