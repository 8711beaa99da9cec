// Linked into a test build of latency-matrix: counts each rank's MPI_Send calls by destination and, at
// MPI_Finalize, appends one "rank<TAB>peer<TAB>sends" line per peer to the file named by LATENCY_PAIR_LOG, so the
// tests see which pairs the job really measured and how many round trips each, apart from what the program says.
// With LATENCY_HANG_RANK and LATENCY_HANG_AT_SEND set, that rank's send of that number (from 1) sleeps for ten
// minutes instead: a pair that hangs. With LATENCY_STOP_RANK and LATENCY_STOP_AT_IBARRIER set, that rank stops
// itself for good at its MPI_Ibarrier of that number: a rank that says nothing more, as on a node that is lost.
#include <fcntl.h>
#include <mpi.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<int, long long> &sends_by_peer()
{
    static std::map<int, long long> sends;
    return sends;
}

long long sends_so_far = 0;

long long number_from(const char *name)
{
    const char *text = std::getenv(name);
    return text == nullptr ? -1 : std::atoll(text);
}

}  // namespace

extern "C" int MPI_Send(const void *buffer, int count, MPI_Datatype type, int peer, int tag, MPI_Comm comm)
{
    ++sends_by_peer()[peer];
    ++sends_so_far;
    static const long long hang_rank = number_from("LATENCY_HANG_RANK");
    static const long long hang_at = number_from("LATENCY_HANG_AT_SEND");
    if (hang_rank >= 0 && sends_so_far == hang_at) {
        int rank = -1;
        PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
        if (rank == hang_rank) {
            sleep(600);
        }
    }
    return PMPI_Send(buffer, count, type, peer, tag, comm);
}

extern "C" int MPI_Ibarrier(MPI_Comm comm, MPI_Request *request)
{
    static long long barriers = 0;
    static const long long stop_rank = number_from("LATENCY_STOP_RANK");
    static const long long stop_at = number_from("LATENCY_STOP_AT_IBARRIER");
    if (stop_rank >= 0 && ++barriers == stop_at) {
        int rank = -1;
        PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
        if (rank == stop_rank) {
            // Silent for good, as a rank on a lost node: its round timer disarmed (it would fire on any thread)
            // and asleep until the launcher ends it. Not SIGSTOP: Open MPI's runtime lets a stopped rank go on.
            const itimerval off{};
            setitimer(ITIMER_REAL, &off, nullptr);
            for (;;) {
                sleep(1000);
            }
        }
    }
    return PMPI_Ibarrier(comm, request);
}

extern "C" int MPI_Finalize()
{
    int rank = 0;
    PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (const char *log = std::getenv("LATENCY_PAIR_LOG"); log != nullptr) {
        std::string lines;
        for (const auto &[peer, sends] : sends_by_peer()) {
            lines += std::to_string(rank) + '\t' + std::to_string(peer) + '\t' + std::to_string(sends) + '\n';
        }
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = write(fd, lines.data(), lines.size());
            close(fd);
        }
    }
    return PMPI_Finalize();
}
