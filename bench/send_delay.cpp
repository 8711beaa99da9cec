// A layer on the MPI profiling interface, preloaded into both programs by bench/netpipe_one_way.sh: every
// MPI_Send first spins for SEND_DELAY_US microseconds (read once, at MPI_Init), then sends as usual. A
// ping-pong whose figure is half the round trip rises by exactly that delay.

#include <mpi.h>

#include <cstdlib>

namespace {
double delay_seconds = 0.0;
}

extern "C" int MPI_Init(int *argc, char ***argv)
{
    const int result = PMPI_Init(argc, argv);
    if (const char *text = std::getenv("SEND_DELAY_US")) {
        delay_seconds = std::atof(text) * 1e-6;
    }
    return result;
}

extern "C" int MPI_Send(const void *buf, int count, MPI_Datatype datatype, int dest, int tag, MPI_Comm comm)
{
    const double start = PMPI_Wtime();
    while (PMPI_Wtime() - start < delay_seconds) {
    }
    return PMPI_Send(buf, count, datatype, dest, tag, comm);
}
