// latency-matrix: a whole matrix in one MPI job, one rank on each core or host. latency-sweep matrix starts it
// once with the job's plan on its command line (runner/matrix_job.hpp); every rank derives the same rounds from
// it, so nothing but the measuring goes between the ranks.
//
// The kernel is the benchmark's: blocking MPI_Send and MPI_Recv of MPI_CHAR, `skip` untimed round trips, then
// `loop` timed ones between two readings of MPI_Wtime, the one-way latency half the mean round trip. Each window
// is a line on standard output the moment it is measured. Ranks outside the round's pairs wait in a sleeping poll
// (MPI_Test, then nanosleep), so that they take no cycles from a pair on a neighbouring core or its hyperthread.
// Every round has a time limit, armed as a real-time timer: a rank still in the round when it expires writes
// which round and pair it was in (none once its window is done) and exits a second later, and the launcher ends
// the job; a rank that wrote nothing is one that was lost or stopped.
//
// With `--tails on` in the plan, the rank that leads a pair also reads a clock after each timed round trip and
// ends the window's line with the window's tails (runner/round_trip_histogram.hpp).
//
// Exit statuses: 0 done, 2 a plan it cannot read, 3 a rank not where the plan puts it (nothing measured), 4 a
// round past its limit.
#include <mpi.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "base/units.hpp"
#include "base/version.hpp"
#include "files/matrix_record.hpp"
#include "launch/placement.hpp"
#include "mpi_programs/job_tags.hpp"
#include "mpi_programs/ping_pong.hpp"
#include "mpi_programs/sleeping_poll.hpp"
#include "runner/calibration.hpp"
#include "runner/matrix_job.hpp"

namespace {

using sweep::receive_buffer;
using sweep::send_buffer;
using sweep::tag_count;

// What a rank writes when its round's time is up, made before the round starts: the timer's handler may only
// write it and exit.
char hung_text[256];
std::size_t hung_length = 0;

constexpr int exit_misplaced = 3;
constexpr int exit_hung = 4;

// The time the start (every rank up, the placement agreed) and the end may take.
constexpr long startup_limit_ms = 120000;

void write_all(const std::string &text)
{
    const char *at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, at, left);
        if (n <= 0) {
            return;  // the reader is gone; the job ends with it
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Every rank's timer of a round expires at about the same time; each waits this long after its line, so that the
// lines of all the ranks still there are out before the first exit makes the launcher end the job: the rank that
// wrote none is the one that is gone.
constexpr long hung_grace_ns = 1000000000L;

extern "C" void round_expired(int)
{
    if (::write(STDOUT_FILENO, hung_text, hung_length) < 0) {
        // nothing more can be said
    }
    const timespec grace{hung_grace_ns / 1000000000L, hung_grace_ns % 1000000000L};
    nanosleep(&grace, nullptr);
    _exit(exit_hung);
}

// The line the timer writes from now on, set with the timer's signal held.
void set_hung_text(const std::string &line)
{
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, &before);
    hung_length = std::min(line.size(), sizeof hung_text);
    std::memcpy(hung_text, line.data(), hung_length);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Arms the timer for the next `limit_ms`, with `line` to be written if it expires.
void arm(const std::string &line, long limit_ms)
{
    set_hung_text(line);
    itimerval timer{};
    timer.it_value.tv_sec = limit_ms / 1000;
    timer.it_value.tv_usec = (limit_ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void disarm()
{
    itimerval timer{};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// A line written with the round's timer held: a reader that falls behind (the tool writing its files) makes the
// write wait, which is no fault of the pair's.
void write_untimed(const std::string &text)
{
    itimerval left{};
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, &left);
    write_all(text);
    if (left.it_value.tv_sec != 0 || left.it_value.tv_usec != 0) {
        setitimer(ITIMER_REAL, &left, nullptr);
    }
}

// The nap between tests of a rank that waits (mpi_programs/sleeping_poll.hpp): short, as the next round waits
// for the last rank to see the barrier.
constexpr long wait_nap_us = 20;

void wait_sleeping(MPI_Request &request, double first_nap_us = 0.0)
{
    sweep::wait_sleeping(request, wait_nap_us, first_nap_us);
}

void barrier_sleeping(double first_nap_us = 0.0)
{
    MPI_Request request;
    MPI_Ibarrier(MPI_COMM_WORLD, &request);
    wait_sleeping(request, first_nap_us);
}

int measure(const sweep::JobPlan &plan, int rank)
{
    const int size = static_cast<int>(plan.size);
    std::memset(send_buffer, 'a', static_cast<std::size_t>(size));
    std::memset(receive_buffer, 'b', static_cast<std::size_t>(size));
    const int tags = tag_count();

    // The loop: given, or from a trial handed to every rank; a given loop long enough for its round trip to matter
    // to the rounds' limits (runner/matrix_job.hpp's measures_trial) has the trial too, for its round trip alone.
    // The trial is measured as windows meet their pairs:
    // on the pairs of a first round with every rank in a pair (not one pair alone: two cores that share a core's
    // caches may be several times faster than the rest), after a wait as long as a window, in which the ranks
    // sleep (right after MPI_Init, busy ranks measure faster than the matrix's windows will), and over a quarter
    // of a window; a first short trial pays for the connection. Rank 0 takes the median of the pairs' figures.
    double numbers[2] = {static_cast<double>(plan.loop), 0.0};
    arm(sweep::hung_line(rank, 0, 0, -1, -1, startup_limit_ms), startup_limit_ms);
    if (sweep::measures_trial(plan)) {
        sweep::JobPlan trial_plan = plan;
        trial_plan.done.clear();
        trial_plan.repeats = 1;
        trial_plan.sequential = false;
        trial_plan.at_once = plan.nodes.size();
        int peer = -1;
        const auto trial_pairs = sweep::unordered_index_pairs(plan.nodes.size());
        const std::vector<sweep::MatrixRound> trial_rounds = sweep::job_rounds(trial_plan);
        for (const sweep::ScheduledRun &run : trial_rounds.front().runs) {
            const auto [x, y] = trial_pairs[run.item];
            peer = static_cast<int>(x) == rank   ? static_cast<int>(y)
                   : static_cast<int>(y) == rank ? static_cast<int>(x)
                                                 : peer;
        }
        double figure = -1.0;
        if (peer >= 0) {
            const bool leads = rank < peer;
            sweep::ping_pong_window(peer, leads, sweep::matrix_trial_loop, plan.skip, size, tags);
            const long wait_us = 1000L * plan.window_ms;
            const timespec round_wait{wait_us / 1000000, (wait_us % 1000000) * 1000};
            nanosleep(&round_wait, nullptr);
            // Chunks of the trial's round trips until a quarter of the window has passed; after each chunk the
            // leading rank says whether another follows.
            const double started = MPI_Wtime();
            long long chunks = 0;
            for (int more = 1; more;) {
                sweep::ping_pong_window(peer, leads, sweep::matrix_trial_loop, 0, size, tags);
                ++chunks;
                if (leads) {
                    more = (MPI_Wtime() - started) * 4000.0 < plan.window_ms ? 1 : 0;
                    MPI_Send(&more, 1, MPI_INT, peer, 0, MPI_COMM_WORLD);
                } else {
                    MPI_Recv(&more, 1, MPI_INT, peer, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                }
            }
            if (leads) {
                figure = (MPI_Wtime() - started) * 1e6 / (2.0 * static_cast<double>(chunks * sweep::matrix_trial_loop));
            }
        }
        std::vector<double> figures(rank == 0 ? plan.nodes.size() : 0);
        MPI_Request gathered;
        MPI_Igather(&figure, 1, MPI_DOUBLE, figures.data(), 1, MPI_DOUBLE, 0, MPI_COMM_WORLD, &gathered);
        wait_sleeping(gathered);
        if (rank == 0) {
            std::vector<double> measured;
            for (double f : figures) {
                if (f > 0.0) {
                    measured.push_back(f);
                }
            }
            std::sort(measured.begin(), measured.end());
            numbers[1] = measured[measured.size() / 2];
            numbers[0] = plan.loop > 0 ? static_cast<double>(plan.loop)
                                       : static_cast<double>(sweep::loop_for_window(
                                             2.0 * numbers[1], std::chrono::milliseconds(plan.window_ms)));
        }
        MPI_Request request;
        MPI_Ibcast(numbers, 2, MPI_DOUBLE, 0, MPI_COMM_WORLD, &request);
        wait_sleeping(request);
        if (rank == 0) {
            write_all(sweep::loop_line(static_cast<std::int64_t>(numbers[0]), numbers[1]));
        }
    }
    const auto loop = static_cast<std::int64_t>(numbers[0]);
    // Without a trial the expected round trip is not known: the plan's limit alone bounds a round.
    const double expected_latency = numbers[1];

    const auto pairs = sweep::unordered_index_pairs(plan.nodes.size());
    // The shortest round so far, in microseconds: a rank outside the pairs sleeps through half of it in one go.
    // Not the expected time alone: a pair that meets the machine's faster level ends its window several times
    // sooner.
    double shortest_round_us = std::numeric_limits<double>::infinity();
    sweep::RoundTripHistogram round_trips_ns;
    for (const sweep::MatrixRound &round : sweep::job_rounds(plan)) {
        const double round_started = MPI_Wtime();
        int a = -1, b = -1;
        for (const sweep::ScheduledRun &run : round.runs) {
            const auto [x, y] = pairs[run.item];
            if (static_cast<int>(x) == rank || static_cast<int>(y) == rank) {
                a = static_cast<int>(x);
                b = static_cast<int>(y);
            }
        }
        const long limit = static_cast<long>(sweep::round_limit_ms(plan, loop, expected_latency, round.runs.size()));
        arm(sweep::hung_line(rank, round.pass, round.round, a, b, limit), limit);
        for (const sweep::ScheduledRun &run : round.runs) {
            const auto [x, y] = pairs[run.item];
            if (static_cast<int>(x) == rank) {
                std::optional<sweep::RoundTripTails> tails;
                double latency = 0.0;
                if (plan.tails) {
                    round_trips_ns.clear();
                    latency = sweep::ping_pong_window_timed(static_cast<int>(y), true, loop, plan.skip, size, tags,
                                                            round_trips_ns);
                    tails = sweep::one_way_tails(round_trips_ns);
                } else {
                    latency = sweep::ping_pong_window(static_cast<int>(y), true, loop, plan.skip, size, tags);
                }
                write_untimed(sweep::window_line(round.pass, round.round, static_cast<int>(x), static_cast<int>(y),
                                                 loop, latency, tails));
            } else if (static_cast<int>(y) == rank) {
                sweep::ping_pong_window(static_cast<int>(x), false, loop, plan.skip, size, tags);
            }
        }
        // A pair whose window is done is no longer the round's to blame: it waits at the round's end as the others.
        if (a >= 0) {
            set_hung_text(sweep::hung_line(rank, round.pass, round.round, -1, -1, limit));
        }
        // Outside the round's pairs, a rank sleeps through half the shortest round (or of the round's expected
        // time, before any) before it polls.
        const double expected_us =
            static_cast<double>(round.runs.size()) * static_cast<double>(loop + plan.skip) * 2.0 * expected_latency;
        barrier_sleeping(a < 0 ? 0.5 * std::min(expected_us, shortest_round_us) : 0.0);
        shortest_round_us = std::min(shortest_round_us, (MPI_Wtime() - round_started) * 1e6);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", sweep::version_line("latency-matrix").c_str());
        return 0;
    }
    std::signal(SIGALRM, round_expired);
    MPI_Init(&argc, &argv);
    int rank = 0, ranks = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);

    sweep::JobPlan plan;
    try {
        plan = sweep::parse_job_plan(std::vector<std::string>(argv + 1, argv + argc));
        if (plan.nodes.size() != static_cast<std::size_t>(ranks)) {
            throw std::invalid_argument("the plan has " + std::to_string(plan.nodes.size()) + " nodes, the job " +
                                        std::to_string(ranks) + " ranks");
        }
    } catch (const std::exception &error) {
        if (rank == 0) {
            std::fprintf(stderr, "latency-matrix: %s\n", error.what());
        }
        MPI_Finalize();
        return 2;
    }

    // Where each rank runs, said before anything is measured and checked by every rank against the plan; one rank
    // elsewhere and nothing is measured.
    const sweep::Landing landing = sweep::this_landing();
    write_all(sweep::start_line(rank, landing));
    const std::string problem =
        sweep::landing_problem(plan.kind, rank, landing, plan.nodes[static_cast<std::size_t>(rank)]);
    if (!problem.empty()) {
        write_all(sweep::misplaced_line(rank, problem));
    }
    arm(sweep::hung_line(rank, 0, 0, -1, -1, startup_limit_ms), startup_limit_ms);
    int misplaced = problem.empty() ? 0 : 1, any_misplaced = 0;
    MPI_Request request;
    MPI_Iallreduce(&misplaced, &any_misplaced, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD, &request);
    wait_sleeping(request);
    if (any_misplaced) {
        disarm();
        MPI_Finalize();
        return exit_misplaced;
    }

    measure(plan, rank);

    arm(sweep::hung_line(rank, 0, 0, -1, -1, startup_limit_ms), startup_limit_ms);
    write_all(sweep::end_line(rank, sweep::this_landing()));
    barrier_sleeping();
    disarm();
    if (rank == 0) {
        write_all(sweep::done_line());
    }
    MPI_Finalize();
    return 0;
}
