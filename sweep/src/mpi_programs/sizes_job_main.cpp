// latency-sizes: the runs of a `run` sweep in one MPI job of two ranks. Rank 0 reads one run a line on standard
// input, "LOOP SIZE SKIP", hands it to rank 1, and both measure it with the benchmark's kernel (blocking MPI_Send
// and MPI_Recv of MPI_CHAR, SKIP untimed round trips, then LOOP timed ones between two readings of MPI_Wtime);
// rank 0 then writes the benchmark's own result line, "SIZE<TAB>LATENCY<TAB>", half the mean round trip in
// microseconds, the moment it is measured. The end of standard input ends the job. Between runs rank 1 waits in a
// sleeping poll (MPI_Test and nanosleep), so it takes no cycles from anything else on its core.
//
// With --tails, rank 0 also reads a clock after every timed round trip (runner/round_trip_histogram.hpp) and adds
// the window's tails to its line, "SIZE<TAB>LATENCY<TAB>tails COUNT P50 P90 P99 P99.9 P99.99 MAX" (one-way, in
// microseconds; benchmark/round_trip_tails.hpp); the latency is still the window's two MPI_Wtime readings. With
// --tails-paired, the cost of that timing: each run is measured twice in a row, once without and once with it (the
// order alternating from run to run), and written as "paired<TAB>SIZE<TAB>UNTIMED<TAB>TIMED<TAB>tails ...".
// With --tails-delay-paired, a profiling layer's effect measured like with like: each run is measured twice in a
// row, both timed round trip by round trip, once after MPI_Pcontrol(0) and once after MPI_Pcontrol(1) on both ranks
// (the order alternating; a layer that heeds it is off, then on; without a layer both are alike), and written as
// "delay-paired<TAB>SIZE<TAB>OFF<TAB>ON<TAB>tails ...<TAB>tails ..." (the off window's tails first). The job ends
// with MPI_Pcontrol(1).
//
// A line it cannot read, or a run out of range (a number that overflows among them), is said on standard error as
// "latency-sizes: not a run in range ..." and ends the job with exit status 2.
#include <mpi.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/units.hpp"
#include "base/version.hpp"
#include "mpi_programs/job_tags.hpp"
#include "mpi_programs/ping_pong.hpp"
#include "mpi_programs/sleeping_poll.hpp"

namespace {

using sweep::receive_buffer;
using sweep::send_buffer;
using sweep::tag_count;

// One run a message between the ranks: loop, size, skip; a loop of 0 ends the job.
struct Run {
    long long loop = 0, size = 0, skip = 0;
};

// Rank 1's nap between tests while it waits for the next run: rank 0 reads the runs from a pipe, so a run rarely
// follows the last one within microseconds.
constexpr long wait_nap_us = 50;

// The most round trips a run may ask for, timed or not: the tool's own bound on --loop and --skip.
constexpr long long most_round_trips = 2000000000;

// The numbers of `line` that `run` holds, each a plain decimal word (a sign allowed) within [least, most]: false
// for anything else, an overflowing number among them (never clamped or wrapped).
bool read_numbers(const char *line, long long *numbers, const long long *least, const long long *most, int count)
{
    const char *at = line;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (int i = 0; i < count; ++i) {
        while (*at != '\0' && blank(*at)) {
            ++at;
        }
        const char *end = at;
        while (*end != '\0' && !blank(*end)) {
            ++end;
        }
        const auto [stop, error] = std::from_chars(*at == '+' ? at + 1 : at, end, numbers[i]);
        if (at == end || error != std::errc() || stop != end || numbers[i] < least[i] || numbers[i] > most[i]) {
            return false;
        }
        at = end;
    }
    while (*at != '\0' && blank(*at)) {
        ++at;
    }
    return *at == '\0';
}

// The next run from standard input; a loop of 0 at its end, -1 for a line it cannot read (said on stderr).
Run next_run()
{
    char line[256];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        return {};
    }
    long long numbers[3] = {0, 0, 0};
    const long long least[3] = {1, 0, 0};
    const long long most[3] = {most_round_trips, sweep::max_message_size, most_round_trips};
    if (!read_numbers(line, numbers, least, most, 3)) {
        line[std::strcspn(line, "\n")] = '\0';
        std::fprintf(stderr,
                     "latency-sizes: not a run in range (\"LOOP SIZE SKIP\", LOOP and SKIP up to %lld, SIZE "
                     "up to %lld): %s\n",
                     most_round_trips, static_cast<long long>(sweep::max_message_size), line);
        return {-1, 0, 0};
    }
    return {numbers[0], numbers[1], numbers[2]};
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", sweep::version_line("latency-sizes").c_str());
        return 0;
    }
    MPI_Init(&argc, &argv);
    enum class Timing { windows, tails, paired, delay_paired } timing = Timing::windows;
    if (argc > 1 && std::strcmp(argv[1], "--tails") == 0) {
        timing = Timing::tails;
    } else if (argc > 1 && std::strcmp(argv[1], "--tails-paired") == 0) {
        timing = Timing::paired;
    } else if (argc > 1 && std::strcmp(argv[1], "--tails-delay-paired") == 0) {
        timing = Timing::delay_paired;
    }
    sweep::RoundTripHistogram round_trips_ns, off_round_trips_ns;
    long long runs_done = 0;
    int rank = 0, ranks = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    if (ranks != 2) {
        if (rank == 0) {
            std::fputs("latency-sizes: a job of two ranks\n", stderr);
        }
        MPI_Finalize();
        return 2;
    }
    const int tags = tag_count();
    const int peer = 1 - rank;
    int status = 0;
    for (;;) {
        long long numbers[3] = {0, 0, 0};
        if (rank == 0) {
            const Run run = next_run();
            numbers[0] = run.loop;
            numbers[1] = run.size;
            numbers[2] = run.skip;
        }
        MPI_Request request;
        MPI_Ibcast(numbers, 3, MPI_LONG_LONG, 0, MPI_COMM_WORLD, &request);
        sweep::wait_sleeping(request, wait_nap_us);
        const long long loop = numbers[0], skip = numbers[2];
        const int size = static_cast<int>(numbers[1]);
        if (loop <= 0) {
            status = loop < 0 ? 2 : 0;
            break;
        }
        std::memset(send_buffer, 'a', static_cast<std::size_t>(size));
        std::memset(receive_buffer, 'b', static_cast<std::size_t>(size));
        MPI_Barrier(MPI_COMM_WORLD);
        if (timing == Timing::windows) {
            const double latency = sweep::ping_pong_window(peer, rank == 0, loop, skip, size, tags);
            if (rank == 0) {
                std::printf("%d\t%f\t\n", size, latency);
                std::fflush(stdout);
            }
            continue;
        }
        round_trips_ns.clear();
        if (timing == Timing::delay_paired) {
            off_round_trips_ns.clear();
            const bool off_first = runs_done++ % 2 == 0;
            double off = 0.0, on = 0.0;
            for (const bool layer_on : {!off_first, off_first}) {
                MPI_Pcontrol(layer_on ? 1 : 0);
                MPI_Barrier(MPI_COMM_WORLD);
                (layer_on ? on : off) = sweep::ping_pong_window_timed(peer, rank == 0, loop, skip, size, tags,
                                                                      layer_on ? round_trips_ns : off_round_trips_ns);
            }
            MPI_Pcontrol(1);
            if (rank == 0) {
                std::printf("delay-paired\t%d\t%f\t%f\t%s\t%s\n", size, off, on,
                            sweep::tails_field(sweep::one_way_tails(off_round_trips_ns)).c_str(),
                            sweep::tails_field(sweep::one_way_tails(round_trips_ns)).c_str());
                std::fflush(stdout);
            }
            continue;
        }
        double untimed = 0.0, timed = 0.0;
        const bool untimed_first = runs_done++ % 2 == 0;
        if (timing == Timing::paired && untimed_first) {
            untimed = sweep::ping_pong_window(peer, rank == 0, loop, skip, size, tags);
        }
        timed = sweep::ping_pong_window_timed(peer, rank == 0, loop, skip, size, tags, round_trips_ns);
        if (timing == Timing::paired && !untimed_first) {
            untimed = sweep::ping_pong_window(peer, rank == 0, loop, skip, size, tags);
        }
        if (rank == 0) {
            const std::string tails = sweep::tails_field(sweep::one_way_tails(round_trips_ns));
            if (timing == Timing::paired) {
                std::printf("paired\t%d\t%f\t%f\t%s\n", size, untimed, timed, tails.c_str());
            } else {
                std::printf("%d\t%f\t%s\n", size, timed, tails.c_str());
            }
            std::fflush(stdout);
        }
    }
    MPI_Finalize();
    return status;
}
