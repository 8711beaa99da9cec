// One child-process runner for every caller: an argument vector (never a shell), standard output and standard
// error captured apart, standard input from a text or /dev/null, extra environment, a time limit, a grace after
// its output is complete, and everything the child started (its process group, and its descendants in other
// groups: process/process_tree.hpp) ended when it stops, on its own, on timeout or on Ctrl-C. The result says why
// the child stopped.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sweep {

struct ProcessRequest {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH
    std::string input;              // written to standard input, then closed; empty: /dev/null
    // More standard input while the child runs (a job that takes its work as it goes): asked after each look at
    // the child's output; what it returns is written after what went before, and standard input stays open until
    // it returns nullopt. Empty: `input` alone.
    std::function<std::optional<std::string>()> more_input;
    std::vector<std::string> environment;  // NAME=VALUE, added to this process's environment (replacing NAME)
    std::chrono::milliseconds timeout{0};  // zero: no limit
    // A new time limit (from the start, zero: none) as the child tells what it will take: asked after each look at
    // its output; nullopt keeps the one in force.
    std::function<std::optional<std::chrono::milliseconds>()> timeout_update;
    bool stop_on_interrupt = true;  // stop the child when Ctrl-C arrives (process/interrupt.hpp)
    // Says, from the standard output read so far, that the child has written all it will: if it has not ended
    // `grace_after_output` later, it is stopped (ProcessEnding::stopped_after_output). Empty: never.
    std::function<bool(const std::string &stdout_text)> output_complete;
    std::chrono::milliseconds grace_after_output{0};
    // How much of each output is kept: its first and its last this many bytes, what lies between counted and left
    // out (a line in the text says how much). Zero: all of it (gnuplot's picture, on standard output).
    std::size_t stdout_edge = 0;
    std::size_t stderr_edge = 0;
    // A child that has written more than this to its two outputs together is stopped (ProcessEnding::flooded).
    // Zero: no bound.
    std::size_t flood_limit = 0;
};

// The bounds of a job's output (the launcher's, the benchmark's, a probe's) and of a failing helper's standard
// error: a few kB of each end are enough to tell what went wrong, and a job that floods is ended before it can
// fill this tool's memory or its files.
inline constexpr std::size_t job_output_edge = 4096;
inline constexpr std::size_t job_flood_limit = 8 * 1024 * 1024;

enum class ProcessEnding {
    exited,            // it exited; exit_code holds its status
    killed_by_signal,  // a signal ended it; exit_code holds 128 + the signal
    not_started,       // it could not be started (no such program, no pipes)
    timed_out,         // it ran past the request's timeout and its group was stopped
    interrupted,       // Ctrl-C arrived and its group was stopped
    // its output was complete (ProcessRequest::output_complete) but it did not end within the grace; stopped
    stopped_after_output,
    flooded,  // it wrote more than the request's flood_limit and was stopped
};

struct ProcessResult {
    ProcessEnding ending = ProcessEnding::not_started;
    int exit_code = 0;  // exit status, or 128 + signal
    std::string stdout_text;
    std::string stderr_text;
    std::string command;  // the argument vector as one readable line, for messages
    std::string error;    // why it could not start, when it could not
    std::chrono::duration<double> wall{0};
    std::chrono::milliseconds timeout{0};  // the request's, for messages
    std::chrono::milliseconds grace_after_output{0};
    std::size_t flood_limit = 0;  // the request's, for messages
    // How much of standard output there was when output_complete first held (0: it never did); what follows is
    // what the child wrote while it was being stopped (Hydra's account of its ranks' end, for one).
    std::size_t complete_stdout_size = 0;

    bool exited_zero() const { return ending == ProcessEnding::exited && exit_code == 0; }
    // One line: "exited with status 3", "killed by signal 9", "cannot start 'x': ...", "no end after 2.0 s; it
    // was stopped", "interrupted", "its output was complete but it did not end within 3.0 s; it was stopped",
    // "it wrote more than 8 MiB of output; it was stopped".
    std::string why() const;
    // The same as the clause after a subject ("the launcher ..."): "exited with status 3", "was killed by signal
    // 9", "had no end after 2.0 s and was stopped", "was interrupted", "wrote more than 8 MiB of output and was
    // stopped", ...
    std::string how_it_ended() const;
};

// A started child. Its output is read while wait() runs: a child that writes more than a pipe holds before
// wait() is called waits for it.
class Process {
public:
    explicit Process(const ProcessRequest &request);
    ~Process();  // a child still running is stopped with everything it started
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Sends `number` to the child itself (not its group).
    void signal(int number) const;
    // Waits for the end (bounded by the timeout, if any) and returns what happened. Once only.
    ProcessResult wait();

private:
    ProcessRequest request_;
    ProcessResult result_;
    std::chrono::steady_clock::time_point started_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
};

// Starts the request and waits for it.
ProcessResult run_process(const ProcessRequest &request);

// "SUBJECT: REASON\n  command: ...\n  standard output: ...\n  standard error: ..." (each line of the outputs
// indented; standard output only when given and not empty, standard error "(empty)" when there was none): the
// message of a child that failed.
std::string failure_message(const std::string &subject, const std::string &reason, const std::string &command,
                            const std::string &stderr_text, const std::string &stdout_text = "");

// Why the program at `path` cannot be started: "does not exist", "is a directory, not a program", "is not a
// regular file", "is not executable"; empty when it can.
std::string not_runnable(const std::string &path);

// The file `program` would be started from: itself when it holds a '/', else the first runnable file of that
// name in a folder of PATH; empty when there is none.
std::string find_program(const std::string &program);

// One word list as a readable command line (for messages; quoting only where a word needs it).
std::string join_command(const std::vector<std::string> &argv);

}  // namespace sweep
