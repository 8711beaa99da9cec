// The benchmark as a job: its command line (loop, size, skip), its output protocol (one result line on standard
// output, misuse texts on standard error) and one run of it through the process runner, turned into a figure or a
// failure that says what went wrong.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/round_trip_tails.hpp"

namespace sweep {

// How long a job that has written its complete result line may take to end (MPI_Finalize, the launcher's
// teardown) before it is ended, its figure kept. MPICH 4.0.2 with UCX over TCP can hang there for good.
inline constexpr std::chrono::milliseconds finalize_grace{3000};

// One job: the full argument vector and the message size its result line must carry.
struct JobRequest {
    std::vector<std::string> argv;
    std::int64_t expected_size = 0;
    // Stop the job (and fail it) when it runs longer than this; zero means no limit.
    std::chrono::milliseconds timeout{0};
    // Written to the job's standard input (then closed); empty: standard input is /dev/null.
    std::string input;
    // NAME=VALUE added to the launcher's environment (for a launcher without words of its own for the ranks').
    std::vector<std::string> environment;
    // After the complete result line, the job is ended when it has not ended by itself this long later.
    std::chrono::milliseconds finalize_grace = sweep::finalize_grace;
};

enum class JobStatus {
    ok,
    launch_failed,  // the program could not be started at all
    exit_nonzero,   // the launcher exited with a non-zero status or was killed by a signal
    misuse,         // the benchmark wrote one of its misuse texts on standard error
    no_result,      // no result line on standard output
    malformed,      // standard output is not one result line, or its figure is not a positive latency
    wrong_size,     // a result line for another size
    timed_out,      // ran past JobRequest::timeout and was stopped
    interrupted,    // stopped because of Ctrl-C
    flooded,        // wrote more output than any run of the benchmark does (process/job_flood_limit); stopped
};

std::string to_string(JobStatus status);

struct JobResult {
    JobStatus status = JobStatus::ok;
    double latency_us = 0.0;  // the figure, when status is ok
    std::string reason;       // one line on what went wrong, empty when ok
    std::string command;      // the command line, for messages
    std::string stdout_text;
    std::string stderr_text;
    int exit_code = 0;  // exit status, or 128 + signal
    std::chrono::duration<double> wall{0};
    // It wrote its complete result line and did not end (within the finalize grace, or before the timeout): this
    // tool ended it; the figure is kept.
    bool ended_after_result = false;
    // The window's single round trips, when the job timed each one (latency-sizes --tails).
    std::optional<RoundTripTails> tails;

    bool ok() const { return status == JobStatus::ok; }
    // "size 8 B: <reason>\n  command: ...\n  standard error: ..." (the subject names what was measured), with the
    // launcher's standard output when it exited non-zero or was stopped (Hydra's account of a rank's end). The
    // outputs are the first and last few kB of what the job wrote (process/job_output_edge).
    std::string message(const std::string &subject) const;
};

// Runs the job (process/process.hpp: a process group of its own, ended with everything it started on Ctrl-C or
// timeout, or when it does not end after its result line) and judges its output.
JobResult run_job(const JobRequest &request);

// The benchmark's result line, "%d\t%f\t\n": the size and the one-way latency in microseconds.
struct ResultLine {
    std::int64_t size = 0;
    double latency_us = 0.0;
};

// Reads standard output: exactly one result line (surrounding blank lines allowed), whose figure is a positive
// number. Sets `why` when not.
std::optional<ResultLine> parse_result_output(const std::string &stdout_text, std::string &why);

// Whether standard output so far holds the whole of one result line, its newline included.
bool result_line_complete(const std::string &stdout_text);

// The misuse text found on standard error, if any ("Usage: latency ...", "Maximum message size ...", ...).
std::optional<std::string> find_misuse(const std::string &stderr_text);

// The one note, at the end, on the jobs that had to be ended after their result line ("" when none was).
std::string ended_after_result_note(std::size_t jobs);

// Arguments of one benchmark run: loop, msg_size, skip.
std::vector<std::string> benchmark_args(std::int64_t loop, std::int64_t size, std::int64_t skip);

}  // namespace sweep
