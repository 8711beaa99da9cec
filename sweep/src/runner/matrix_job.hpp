// What the one-job engine of `matrix` and its MPI program, latency-matrix, share: the plan the program is started
// with (its command line), the schedule both derive from it (runner/schedule's rounds, one function for both
// sides), and the lines the program writes on standard output as it measures, which the tool reads as they come.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/round_trip_tails.hpp"
#include "launch/placement.hpp"
#include "runner/schedule.hpp"

namespace sweep {

// One job over every node of a matrix: rank i runs on nodes[i]; the pairs are unordered_index_pairs of the ranks
// (files/matrix_record.hpp), each measured in `repeats` windows of `loop` timed round trips after `skip` untimed
// ones.
struct JobPlan {
    NodeKind kind = NodeKind::core;
    std::vector<std::string> nodes;
    std::int64_t size = 8;
    std::int64_t skip = 10;
    std::int64_t loop = 0;  // 0: found in the job, from a trial on the first pair, to fill `window_ms`
    int window_ms = 20;
    int repeats = 15;
    bool sequential = false;     // each pair's windows back to back, not one window of every pair per pass
    std::size_t at_once = 1;     // disjoint pairs measured at the same time
    std::vector<int> done;       // windows each pair already has (a resumed matrix); empty: none
    int round_limit_ms = 10000;  // the least time a round may take before the job is ended as hung
    bool tails = false;          // each window's round trips timed one by one, their tails on its line
};

// The largest numbers of a plan, the command line's own bounds: the program refuses anything beyond them.
inline constexpr std::int64_t most_plan_round_trips = 2000000000;  // --skip, --loop
inline constexpr int most_plan_window_ms = 600000;
inline constexpr int most_plan_repeats = 1000000;
inline constexpr int most_plan_limit_ms = 1000000000;  // --timeout's 1000000 s

// The program's arguments for `plan` (after the program's name), and back. parse_job_plan throws
// std::invalid_argument naming what it cannot read or what is out of range.
std::vector<std::string> job_plan_args(const JobPlan &plan);
JobPlan parse_job_plan(const std::vector<std::string> &args);

// The job's rounds: passes of round-robin rounds of up to `at_once` disjoint pairs, each pass in another order,
// only the windows each pair is missing.
std::vector<MatrixRound> job_rounds(const JobPlan &plan);

// The time a round of `windows` windows may take: `round_limit_ms`, or twenty times what the windows are expected
// to take when that is more.
std::int64_t round_limit_ms(const JobPlan &plan, std::int64_t loop, double latency_us, std::size_t windows);

// Whether the job measures a trial before its rounds: its loop is to be found (0), or a given loop is so long that
// at a slow link's round trip (run_limit's unknown_latency_us) a round's windows would take longer than the plan's
// round limit, so that the rounds' limits, and the tool's limit of the whole job, must know the round trip
// measured. A shorter loop's rounds are bounded by the plan's limit alone, as its windows take less at any link.
bool measures_trial(const JobPlan &plan);

// What the whole job is expected to take, and its limit: the windows (each of `loop` round trips at `latency_us`;
// before the trial has told it, the window the plan aims at, or a given loop at a slow link's round trip) and about
// 3 ms a round for its wait, its lines and the ranks' meeting; the limit three times that, or with the rounds'
// limits given (--timeout) every round's own limit when that is more, and two minutes for the start and the end.
struct JobTime {
    std::chrono::milliseconds expected{0};
    std::chrono::milliseconds limit{0};
};
JobTime job_time(const JobPlan &plan, std::int64_t loop, double latency_us, bool round_limits_given);

// One line of the program's standard output.
struct JobLine {
    enum class Kind { start, end, misplaced, loop, window, hung, done, other } kind = Kind::other;
    int rank = -1;                        // start, end, misplaced, hung
    Landing landing;                      // start, end
    std::string text;                     // misplaced: why
    int pass = 0, round = 0;              // window, hung
    int a = -1, b = -1;                   // the pair's ranks (window; hung: -1 for a rank outside any pair)
    std::int64_t loop = 0;                // loop, window
    double latency_us = 0.0;              // loop (the trial's), window
    std::int64_t limit_ms = 0;            // hung
    std::optional<RoundTripTails> tails;  // window, when the plan times each round trip
};

JobLine parse_job_line(const std::string &line);

// The lines, each ending in a newline.
std::string start_line(int rank, const Landing &landing);
std::string end_line(int rank, const Landing &landing);
std::string misplaced_line(int rank, const std::string &why);
std::string loop_line(std::int64_t loop, double trial_latency_us);
// With tails, the window's line ends in their field (benchmark/round_trip_tails.hpp) after one more tab.
std::string window_line(int pass, int round, int a, int b, std::int64_t loop, double latency_us,
                        const std::optional<RoundTripTails> &tails = std::nullopt);
std::string hung_line(int rank, int pass, int round, int a, int b, std::int64_t limit_ms);
std::string done_line();

}  // namespace sweep
