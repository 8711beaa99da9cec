// The one way the measuring verbs (run, ab, matrix) run their benchmark jobs: each job's time limit from the rule of
// runner/run_limit.hpp, learned from every job that ends; the count of jobs ended after their result line, said once
// at the verb's end; and the failure policy: a job that Ctrl-C (or SIGTERM, SIGHUP, SIGQUIT) interrupted ends the
// verb with 130 (ExitStatus::interrupted), a failed one ends it with the verb's own status unless the verb goes on
// (--keep-going). When a job ends the verb, its reporters are finished first, and the message names every file that
// kept the runs and the command that carries them on.
#pragma once

#include "base/exit_status.hpp"
#include "benchmark/benchmark_job.hpp"
#include "files/replace_file.hpp"
#include "runner/run_limit.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sweep {

// What a verb does after a job, by the failure policy.
enum class AfterJob { go_on, interrupted, failed };

// An interrupted job ends the verb; a failed one too, unless `keep_going`.
AfterJob after_job(const JobResult &result, bool keep_going);

// The status the reporters are finished with when a job ended the verb: "interrupted" or "failed".
std::string finish_status(AfterJob after);

// "; 3 complete sizes (6 runs) kept in s.csv, s.json and s.md": `what` and every file of `files` that is there (a
// regular file); "" when none is.
std::string kept_note(const std::string &what, const std::vector<std::string> &files);

// The line of a verb that ended by itself: "latency-sweep: written: s.csv, s.json" on `err`, naming `files`
// (nothing when there are none).
void say_written(const std::vector<std::string> &files, std::ostream &err);

// The verb's last line when a job ended it: "latency-sweep: interrupted{at}{kept}" or
// "latency-sweep: stopped{qualifier}{kept}", with its newline.
std::string stop_line(AfterJob after, const std::string &at, const std::string &qualifier, const std::string &kept);

// The command that carries on a verb's JSON, to paste into a shell: "latency-sweep run --resume s.json", the path
// quoted where a shell would split or expand it, "./" before one that starts with '-' (so that it stays a file),
// and the launcher words of one's own again after "--" (a resume takes no command from its file).
std::string resume_command(const std::string &verb, const std::string &json, const std::vector<std::string> &launcher);

// What a verb that a job ended prints last, so that it can be carried on:
// "latency-sweep: to go on: latency-sweep run --resume s.json\n" when `json` is a regular file; "" otherwise.
std::string resume_line(const std::string &verb, const std::string &json, const std::vector<std::string> &launcher);

// The verb, its JSON and its launcher words of one's own, for the line that says how to carry it on.
struct ResumeHint {
    std::string verb;
    std::string json;                   // empty: none
    std::vector<std::string> launcher;  // the words given after -- (empty: the built-in launcher)
};

// How a verb says that a job ended it.
struct JobStop {
    std::string job;        // the job, as its failure message names it: "size 16 B", "size 16 B, base side"
    std::string at;         // where Ctrl-C found the verb: " at size 16 B"
    std::string qualifier;  // after "stopped" ("; no verdict")
};

class JobLoop {
public:
    // `timeout`: --timeout as read (nullopt: the default limit; zero: none). `keep_going`: a failed job is recorded
    // and the verb goes on. `failed_status`: the verb's exit status when a failed job ends it.
    JobLoop(std::optional<std::chrono::milliseconds> timeout, bool keep_going, ExitStatus failed_status,
            std::ostream &err);

    // Runs `request`, a benchmark job of `loop` round trips of its expected size, within its time limit, and takes
    // in what it tells (judged).
    JobResult run(JobRequest request, std::int64_t loop);

    // The time limit of a job of `loop` round trips of `size` bytes (zero: none), for a job run elsewhere (on a
    // thread of its own, or one run of a one-job engine).
    std::chrono::milliseconds limit(std::int64_t loop, std::int64_t size) const { return limit_.job(loop, size); }

    // What a finished job of `loop` round trips of `size` bytes tells: its launch time and round trip learned, an
    // end after its result line counted, and a timed-out job's reason naming the limit when it was the default one.
    JobResult judged(JobResult result, std::int64_t loop, std::int64_t size);

    // A job that only launched (a placement check): its launch time learned.
    void learn_launch(std::chrono::duration<double> wall) { limit_.learn_launch(wall); }
    std::chrono::milliseconds launch_limit() const { return limit_.launch(); }

    // A job ended after its result line that judged() did not see (a one-job engine's whole job).
    void count_ended_after_result() { ++ended_after_result_; }
    std::size_t ended_after_result() const { return ended_after_result_; }

    // The verb's end: the note of the jobs ended after their result line ("" when none was), on `err`.
    void say_ended_after_result() const;

    // The failure policy for `result`: nullopt when the verb goes on; otherwise the verb's exit status, after `finish`
    // is told finish_status (the verb finishes its reporters and clears its progress line) and the end is said on
    // `err`: the note of the jobs ended after their result line, then a failed job's message, then stop_line with
    // the note of the kept files that `kept` gives (asked after `finish`).
    std::optional<ExitStatus> policy(const JobResult &result, const JobStop &stop,
                                     const std::function<void(const std::string &)> &finish,
                                     const std::function<std::string()> &kept);

    // The verb's JSON, which policy's end names as the way to carry on (resume_line) once it holds the runs.
    void set_resume(ResumeHint hint) { resume_ = std::move(hint); }

private:
    RunLimit limit_;
    bool keep_going_;
    ExitStatus failed_status_;
    std::ostream &err_;
    std::size_t ended_after_result_ = 0;  // jobs ended after their result line, trial and calibrating runs included
    ResumeHint resume_;
};

}  // namespace sweep
