// latency-sweep's tests over the one test harness (tests/test_support/harness.hpp): the real programs under test,
// latency-sweep run as a child process, and the launcher the project was built with.
#pragma once

#include "launch/affinity.hpp"
#include "test_support/harness.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sweep::test {

using test_support::Child;
using test_support::Command;
using test_support::Finished;
using test_support::lines_of;
using test_support::parent_of;
using test_support::read_file;
using test_support::run;
using test_support::running;
using test_support::ScratchDir;
using test_support::wait_until;
using test_support::write_file;

inline const std::string tool = LATENCY_SWEEP_BINARY;
inline const std::string benchmark = LATENCY_BINARY;
inline const std::string stand_in = STAND_IN_LAUNCHER;

// The time limit of a real matrix of a few pairs in its tests, and of the jobs they start beside it.
inline constexpr std::chrono::minutes matrix_time_limit{5};

// latency-sweep with `args`, its extra environment and time limit, to start as a Child or run.
inline Command tool_command(const std::vector<std::string> &args, std::vector<std::string> environment = {},
                            std::chrono::milliseconds time_limit = std::chrono::seconds(120))
{
    Command command{.argv = {tool}, .environment = std::move(environment), .time_limit = time_limit};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    return command;
}

// Runs latency-sweep with `args` to its end (or its time limit).
inline Finished run_tool(const std::vector<std::string> &args,
                         std::chrono::milliseconds time_limit = std::chrono::seconds(120))
{
    return test_support::run(tool_command(args, {}, time_limit));
}
inline Finished run_tool(const std::vector<std::string> &args, std::vector<std::string> environment,
                         std::chrono::milliseconds time_limit = std::chrono::seconds(120))
{
    return test_support::run(tool_command(args, std::move(environment), time_limit));
}

// The pid the stand-in launcher writes to $STAND_IN_PIDFILE when its job starts (a whole line), once it is there;
// 0 when it is not within `bound`.
inline pid_t wait_for_pid(const std::filesystem::path &pidfile, std::chrono::milliseconds bound)
{
    std::string text;
    const bool written = wait_until(
        [&] {
            text = read_file(pidfile);
            return !text.empty() && text.back() == '\n';
        },
        bound);
    return written ? static_cast<pid_t>(std::stol(text)) : 0;
}

// Ctrl-C to the tool that runs the stand-in's job, once the job has written its pid to `pidfile` (within `bound`)
// and exec'd its sleep: the job's process group leader is the tool's child. The job's pid; 0, the failure said,
// when the job did not start or its parent could not be signalled.
inline pid_t interrupt_tool_of_job(const std::filesystem::path &pidfile, std::chrono::milliseconds bound)
{
    const pid_t job = wait_for_pid(pidfile, bound);
    if (job <= 0) {
        ADD_FAILURE() << "no job pid in " << pidfile << " within the bound";
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const pid_t tool = parent_of(job);
    if (tool <= 1 || ::kill(tool, SIGINT) != 0) {
        ADD_FAILURE() << "cannot interrupt the parent (" << tool << ") of job " << job;
        return 0;
    }
    return job;
}

// Whether gnuplot can be started here: the tests that draw skip without it.
inline bool gnuplot_present()
{
    return test_support::run({.argv = {"gnuplot", "--version"}}).ending != sweep::ProcessEnding::not_started;
}

// The launcher the project was built with, and its pre-flags, as words to give after "--".
inline std::vector<std::string> built_launcher_words()
{
    std::vector<std::string> words{MPIEXEC_EXECUTABLE_PATH};
    std::istringstream preflags(MPIEXEC_PREFLAGS_TEXT);
    for (std::string word; std::getline(preflags, word, ';');) {
        if (!word.empty()) {
            words.push_back(word);
        }
    }
    return words;
}

// `args`, then "--" and the launcher the project was built with.
inline std::vector<std::string> under_built_launcher(std::vector<std::string> args)
{
    args.push_back("--");
    const std::vector<std::string> words = built_launcher_words();
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// The first `count` cores this process may run on, as the matrix takes them (fewer when it may run on fewer).
inline std::vector<std::string> first_usable_cores(std::size_t count)
{
    std::vector<std::string> cores;
    for (int core : sweep::usable_cores()) {
        if (cores.size() < count) {
            cores.push_back(std::to_string(core));
        }
    }
    return cores;
}

// What the placeholder words of a test's argument list stand for, for placed_tool_argv.
struct ArgPlaces {
    std::filesystem::path dir{};       // "DIR/NAME": dir / NAME
    std::vector<std::string> cores{};  // "CORES": the first two as "A,B" (needed only when the list names CORES)
    std::string benchmark{};           // "BENCHMARK"; empty: the word is left as it is
};

// latency-sweep's argument vector: the tool, then `args` with each placeholder put in: "LAUNCHER" by the words of
// the launcher the project was built with, "CORES", "BENCHMARK" and "DIR/NAME" from `places`.
inline std::vector<std::string> placed_tool_argv(const std::vector<std::string> &args, const ArgPlaces &places)
{
    std::vector<std::string> out = {tool};
    for (const std::string &arg : args) {
        if (arg == "LAUNCHER") {
            const std::vector<std::string> words = built_launcher_words();
            out.insert(out.end(), words.begin(), words.end());
        } else if (arg == "CORES") {
            out.push_back(places.cores.at(0) + "," + places.cores.at(1));
        } else if (arg == "BENCHMARK" && !places.benchmark.empty()) {
            out.push_back(places.benchmark);
        } else {
            out.push_back(arg.rfind("DIR/", 0) == 0 ? (places.dir / arg.substr(4)).string() : arg);
        }
    }
    return out;
}

// Whether this process may run on every core from 0 to `last`: a matrix resumed from a crafted file of those cores
// checks them against the cores it may run on.
inline bool cores_up_to_usable(int last)
{
    const std::vector<int> usable = sweep::usable_cores();
    for (int core = 0; core <= last; ++core) {
        if (std::find(usable.begin(), usable.end(), core) == usable.end()) {
            return false;
        }
    }
    return true;
}

}  // namespace sweep::test
