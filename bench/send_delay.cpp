// A layer on the MPI profiling interface, preloaded into the ranks (LD_PRELOAD) by bench/netpipe_one_way.sh and
// by whoever wants a program made slower by a known amount: every MPI_Send first spins for SEND_DELAY_US
// microseconds, then sends as usual. A ping-pong whose figure is half the round trip rises by that delay, plus
// what the spin itself costs beyond it (two clock reads at least). bench/send_delay_cost.sh measures the real
// rise (docs/figures.md, the send-delay layer).
//
// SEND_DELAY_CPU=N limits the delay to the sends a rank makes while it runs on CPU N, so that in a matrix of
// core pairs one core is the slow one: a pair with that core gains the delay on one of its two directions
// (half of it and the spin's cost on a one-way figure), the other pairs nothing. A rank bound to
// a single CPU is judged once, at MPI_Init; one that may run on several asks the kernel where it runs at every send.
//
// SEND_DELAY_EVERY=N delays only every Nth send of a rank (its Nth, 2Nth, ...; counted among the sends the CPU rule
// lets through), so that a rare round trip is the slow one: a tail of single round trips, the mean barely moved.
// In a ping-pong both ranks count alike, so the round trip that carries one rank's Nth send carries the other's:
// that round trip gains twice the delay, its one-way figure the delay.
//
// MPI_Pcontrol(0) turns the delay off and MPI_Pcontrol(1) (any level but 0) on again, so that one job can measure
// windows with and without it, like with like (latency-sizes --tails-delay-paired); it is on from MPI_Init. The
// sends made while it is off are not counted.
//
// The variables are read once, at MPI_Init.

#include <mpi.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {

double delay_seconds = 0.0;
long delay_every = 1;    // SEND_DELAY_EVERY
long sends_counted = 0;  // the sends the CPU rule would delay, so far
bool delaying = true;    // MPI_Pcontrol's switch

// Which sends are delayed: all, none, or those made while the rank runs on slow_cpu.
enum class Which { all, none, on_slow_cpu };
Which which = Which::all;
int slow_cpu = -1;

void read_slow_cpu()
{
    const char *text = std::getenv("SEND_DELAY_CPU");
    if (text == nullptr || *text == '\0') {
        return;
    }
    char *end = nullptr;
    const long cpu = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE) {
        std::fprintf(stderr, "send_delay: SEND_DELAY_CPU must be a CPU number from 0 to %d, not '%s'\n",
                     CPU_SETSIZE - 1, text);
        PMPI_Abort(MPI_COMM_WORLD, 2);
    }
    slow_cpu = static_cast<int>(cpu);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 1) {
        which = CPU_ISSET(slow_cpu, &allowed) ? Which::all : Which::none;
    } else {
        which = Which::on_slow_cpu;
    }
}

bool delay_this_send()
{
    switch (which) {
    case Which::all:
        return true;
    case Which::none:
        return false;
    case Which::on_slow_cpu:
        return sched_getcpu() == slow_cpu;
    }
    return true;
}

}  // namespace

extern "C" int MPI_Init(int *argc, char ***argv)
{
    const int result = PMPI_Init(argc, argv);
    if (const char *text = std::getenv("SEND_DELAY_US")) {
        delay_seconds = std::atof(text) * 1e-6;
    }
    if (const char *text = std::getenv("SEND_DELAY_EVERY"); text != nullptr && *text != '\0') {
        char *end = nullptr;
        delay_every = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || delay_every < 1) {
            std::fprintf(stderr, "send_delay: SEND_DELAY_EVERY must be a whole number from 1, not '%s'\n", text);
            PMPI_Abort(MPI_COMM_WORLD, 2);
        }
    }
    read_slow_cpu();
    return result;
}

extern "C" int MPI_Pcontrol(const int level, ...)
{
    delaying = level != 0;
    return MPI_SUCCESS;
}

extern "C" int MPI_Send(const void *buf, int count, MPI_Datatype datatype, int dest, int tag, MPI_Comm comm)
{
    if (delaying && delay_this_send() && ++sends_counted % delay_every == 0) {
        const double start = PMPI_Wtime();
        while (PMPI_Wtime() - start < delay_seconds) {
        }
    }
    return PMPI_Send(buf, count, datatype, dest, tag, comm);
}
