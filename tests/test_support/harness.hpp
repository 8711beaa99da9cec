// The one test harness of both test suites, over latency-sweep's own process runner (process/process.hpp): a
// scratch folder of a test's own, a program run with arguments, an environment and a time limit (never through a
// shell, in a process group of its own, everything it started ended with it), one result for every run, and the
// file helpers the tests read their outputs with. The specialised helpers (latency-sweep run by its tests, the
// benchmark under the launcher, a command on a test host) are thin layers over this.
#pragma once

#include "process/process.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, its name unique (made by mkdtemp from `label`), removed with
// everything in it when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &label = "scratch");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
    // Where a test hands its folder on as a path (to a directory_iterator, to a helper taking a path).
    operator const std::filesystem::path &() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// What to run: the argument vector (argv[0] looked up on PATH), variables added to this process's environment, the
// time limit after which it is stopped with everything it started, and the folder it starts in (empty: this one).
struct Command {
    std::vector<std::string> argv{};
    std::vector<std::string> environment{};  // NAME=VALUE
    std::chrono::milliseconds time_limit = std::chrono::seconds(120);
    std::filesystem::path folder{};
    // A job whose standard output, from its start, matches this has written all it will: if it has not ended
    // `grace_after_output` later, it is stopped and reported stuck (MPICH 4.0's hang in MPI_Finalize).
    std::optional<std::regex> last_output{};
    std::chrono::milliseconds grace_after_output = std::chrono::seconds(3);
};

// How a run ended, the one result of every run of the harness.
struct Finished {
    sweep::ProcessEnding ending = sweep::ProcessEnding::not_started;
    // Its exit status, or 128 + the signal that ended it; -1 when it could not start or was stopped (its time
    // limit, the grace after its last output, more output than the runner keeps, Ctrl-C), whatever status the
    // stopped program gave.
    int exit_code = -1;
    std::string stdout_text{};
    std::string stderr_text{};  // when it could not start: why
    std::chrono::duration<double> wall{0};
    std::string command{};  // the argument vector as one readable line
    std::string how{};      // how it ended, one line ("exited with status 3", "no end after 2.0 s; it was stopped")

    bool exited_zero() const { return ending == sweep::ProcessEnding::exited && exit_code == 0; }
    bool timed_out() const { return ending == sweep::ProcessEnding::timed_out; }
    // It wrote its last output (Command::last_output) and did not end within the grace.
    bool stuck() const { return ending == sweep::ProcessEnding::stopped_after_output; }
    const std::string &why() const { return how; }
};

// A command started at once, so that a test can look at it and signal it while it runs; wait() for its end.
// Gone before wait(), it is stopped with everything it started.
class Child {
public:
    explicit Child(const Command &command);
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return process_.started(); }
    pid_t pid() const { return process_.pid(); }
    // Sends `number` to the child itself (not its group).
    void signal(int number) const { process_.signal(number); }
    // Waits for its end (bounded by the time limit). Once only.
    Finished wait();

private:
    sweep::Process process_;
};

// Runs a command to its end.
Finished run(const Command &command);

// Asks `done` every 10 ms until it holds or `limit` has passed; whether it held.
bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit);

// Whether process `pid` is still running (there, and not a zombie).
bool running(pid_t pid);
// The parent of process `pid`; 0 when it is gone.
pid_t parent_of(pid_t pid);

// The whole file as it is on disk; empty when it cannot be read.
std::string read_file(const std::filesystem::path &path);
// The file made to hold exactly `text` (a test's input, written in one go).
void write_file(const std::filesystem::path &path, const std::string &text);
// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace test_support
