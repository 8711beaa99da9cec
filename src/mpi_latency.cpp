// latency: point-to-point message latency between the two ranks of an MPI job.
//
// Rank 0 sends msg_size bytes to rank 1, which answers with as many bytes of its own; after skip untimed
// warm-up round trips, loop round trips are timed between two readings of MPI_Wtime, and rank 0 prints the
// message size and the mean one-way latency (half the mean round trip) in microseconds.
//
// One procedural module on purpose: static buffers, no heap, no threads, the command line as the only
// configuration, and every path ending in MPI_Finalize with exit status 0.

#include <mpi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Capacity of each buffer and the largest message accepted: 4 MiB plus 4 KiB.
constexpr int MAX_MSG_SIZE = 4 * 1024 * 1024 + 4 * 1024;

// The answer of iteration i carries the forward tag plus this offset.
constexpr int REPLY_TAG_OFFSET = 1000;

// Both buffers live in zero-filled static storage: pages beyond msg_size are never touched, so a small run
// stays small in memory. Sending and receiving never share a buffer. Each starts on a page boundary, so the
// figure does not depend on where the linker happens to place them: a library that copies a large message
// page by page then copies whole pages instead of pieces of two.
constexpr size_t PAGE_ALIGNMENT = 4096;
alignas(PAGE_ALIGNMENT) static char s_buf[MAX_MSG_SIZE];
alignas(PAGE_ALIGNMENT) static char r_buf[MAX_MSG_SIZE];

// Untimed warm-up round trips; the third argument overwrites it once, before the exchange.
static int skip = 10;

// Parses an argument the way atoi does: strtol in base 10 (which saturates at the 64-bit limits instead of
// overflowing), then the low 32 bits read as signed. C++20 defines that narrowing as modular, so no input
// reaches undefined behaviour.
static int parse_argument(const char *text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

int main(int argc, char *argv[])
{
    int world_size = 0;
    int rank = 0;

    MPI_Init(&argc, &argv);
    MPI_Comm_size(MPI_COMM_WORLD, &world_size);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);

    // Checks: each process decides alone, on its own command line, so no message is needed to agree.
    if (argc < 3) {
        fputs("Usage: latency loop msg_size [skip]\n", stderr);
        MPI_Finalize();
        return 0;
    }

    if (world_size != 2) {
        if (rank == 0) {
            fputs("\nUsage: only two processors allowed in this test\n", stderr);
        }
        MPI_Finalize();
        return 0;
    }

    int loop = parse_argument(argv[1]);
    int msg_size = parse_argument(argv[2]);
    if (argc > 3) {
        skip = parse_argument(argv[3]);
    }

    // The first failed check names the problem; the later ones guard against a crash (a negative count
    // reaching MPI_Send), a division by zero, a timed window that never opens, and a wrapping iteration count.
    const char *misuse = nullptr;
    if (msg_size > MAX_MSG_SIZE) {
        fprintf(stderr, "Maximum message size is %d\n", MAX_MSG_SIZE);
        MPI_Finalize();
        return 0;
    } else if (msg_size < 0) {
        misuse = "Minimum message size is 0\n";
    } else if (loop < 1) {
        misuse = "Minimum loop count is 1\n";
    } else if (skip < 0) {
        misuse = "Minimum skip count is 0\n";
    } else if (skip > INT_MAX - loop) {
        misuse = "Maximum loop + skip is 2147483647\n";
    }
    if (misuse != nullptr) {
        fputs(misuse, stderr);
        MPI_Finalize();
        return 0;
    }

    // Tags stay within the library's bound: iteration i sends tag i mod (tag_ub - REPLY_TAG_OFFSET + 1) and
    // is answered with that tag plus REPLY_TAG_OFFSET, which is the plain i / i + 1000 scheme until i passes
    // the bound. The standard guarantees a bound of at least 32767.
    int tag_ub = 32767;
    int *tag_ub_value = nullptr;
    int tag_ub_found = 0;
    MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &tag_ub_value, &tag_ub_found);
    if (tag_ub_found && tag_ub_value != nullptr) {
        tag_ub = *tag_ub_value;
    }
    const int tag_count = tag_ub - REPLY_TAG_OFFSET + 1;

    // The exchange: both buffers are filled once, before the barrier, so the timed loop holds nothing but
    // the two blocking calls and the single clock reading at iteration skip.
    std::memset(s_buf, 'a', static_cast<size_t>(msg_size));
    std::memset(r_buf, 'b', static_cast<size_t>(msg_size));

    MPI_Status status;
    double t_start = 0.0;
    double t_end = 0.0;
    const int iterations = skip + loop;

    MPI_Barrier(MPI_COMM_WORLD);

    if (rank == 0) {
        for (int i = 0; i < iterations; i++) {
            const int tag = i % tag_count;
            if (i == skip) {
                t_start = MPI_Wtime();
            }
            MPI_Send(s_buf, msg_size, MPI_CHAR, 1, tag, MPI_COMM_WORLD);
            MPI_Recv(r_buf, msg_size, MPI_CHAR, 1, tag + REPLY_TAG_OFFSET, MPI_COMM_WORLD, &status);
        }
        t_end = MPI_Wtime();
    } else {
        for (int i = 0; i < iterations; i++) {
            const int tag = i % tag_count;
            MPI_Recv(r_buf, msg_size, MPI_CHAR, 0, tag, MPI_COMM_WORLD, &status);
            MPI_Send(s_buf, msg_size, MPI_CHAR, 0, tag + REPLY_TAG_OFFSET, MPI_COMM_WORLD);
        }
    }

    // The report: half the mean round trip, in microseconds, on rank 0 only.
    if (rank == 0) {
        double latency = (t_end - t_start) * 1000000.0 / (2.0 * static_cast<double>(loop));
        printf("%d\t%f\t\n", msg_size, latency);
    }

    MPI_Finalize();
    return 0;
}
