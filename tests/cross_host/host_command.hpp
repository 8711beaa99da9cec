// The commands the cross-host and cluster tests run (test_hosts.sh, the launchers, latency-sweep, Slurm's
// commands): a thin layer over the test harness (test_support/harness.hpp), which runs them through latency-sweep's
// own process runner (an argument vector, never a shell; the outputs captured; a time limit; everything the command
// started ended with it) and, given the output a job ends with, stops a job that wrote it and has not ended 3 s
// later and reports it stuck (MPICH 4.0's hang in MPI_Finalize).
#pragma once

#include "test_support/harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

namespace host_test {

using test_support::Finished;
using test_support::lines_of;
using test_support::read_file;
using test_support::ScratchDir;

// `argv` with its limit, the output it ends with (none: null) and the folder it starts in (empty: this one).
inline test_support::Command command(const std::vector<std::string> &argv, std::chrono::seconds limit,
                                     const std::regex *last_output = nullptr, const std::filesystem::path &folder = {})
{
    test_support::Command command{.argv = argv, .time_limit = limit, .folder = folder};
    if (last_output != nullptr) {
        command.last_output = *last_output;
    }
    return command;
}

// A command started at once; wait() for its end.
class Child : public test_support::Child {
public:
    Child(const std::vector<std::string> &argv, std::chrono::seconds limit, const std::regex *last_output = nullptr,
          const std::filesystem::path &folder = {})
        : test_support::Child(command(argv, limit, last_output, folder))
    {}
};

// Runs a command to its end, at most `limit`.
inline Finished run(const std::vector<std::string> &argv, std::chrono::seconds limit = std::chrono::seconds(120),
                    const std::regex *last_output = nullptr)
{
    return test_support::run(command(argv, limit, last_output));
}

// Exit status that tells ctest the test was skipped (SKIP_RETURN_CODE).
inline constexpr int skipped_status = 77;

// The test program's whole run on hosts that `up` makes and `down` removes (`what` names them in messages):
// RUN_ALL_TESTS between the two; skipped (77) when `up` says they cannot be made here, 1 when they cannot be made
// or removed, else the tests' own status.
inline int run_all_tests_on(const std::string &what, const std::function<Finished()> &up,
                            const std::function<Finished()> &down)
{
    const Finished made = up();
    if (made.exit_code == skipped_status) {
        std::cout << "SKIPPED: " << what << " cannot be made here: " << made.stderr_text;
        return skipped_status;
    }
    if (made.exit_code != 0) {
        std::cerr << "cannot make " << what << ":\n" << made.stderr_text;
        down();
        return 1;
    }
    const int failed = RUN_ALL_TESTS();
    const Finished removed = down();
    if (removed.exit_code != 0) {
        std::cerr << "cannot remove " << what << ":\n" << removed.stderr_text;
        return 1;
    }
    return failed;
}

}  // namespace host_test
