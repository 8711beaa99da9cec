// The commands the cross-host and cluster tests run (test_hosts.sh, the launchers, latency-sweep, Slurm's
// commands), through latency-sweep's own process runner: an argument vector (never a shell), the outputs captured,
// a time limit, everything the command started ended with it, and, given the output a job ends with, a job that
// wrote it and has not ended 3 s later stopped and reported stuck (MPICH 4.0's hang in MPI_Finalize).
#pragma once

#include "process/process.hpp"

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace host_test {

struct Finished {
    int status = -1;  // exit status, 128 + the signal that ended it, or -1 when it could not start
    std::string out, err;
    bool timed_out = false;  // ended at its limit
    bool stuck = false;      // printed what it should, did not end, and was ended
    double seconds = 0;
};

// A command started at once (in folder `cwd` when one is given), ended with all it started when it outlives
// `limit`; wait() for its end.
class Child {
public:
    Child(const std::vector<std::string> &argv, std::chrono::seconds limit, const std::regex *last_output = nullptr,
          const std::string &cwd = "")
        : process_(request(argv, limit, last_output, cwd))
    {}

    Finished wait()
    {
        const sweep::ProcessResult done = process_.wait();
        Finished finished;
        finished.status = done.ending == sweep::ProcessEnding::not_started ? -1 : done.exit_code;
        finished.out = done.stdout_text;
        finished.err = done.ending == sweep::ProcessEnding::not_started ? done.error : done.stderr_text;
        finished.timed_out = done.ending == sweep::ProcessEnding::timed_out;
        finished.stuck = done.ending == sweep::ProcessEnding::stopped_after_output;
        finished.seconds = done.wall.count();
        return finished;
    }

private:
    static sweep::ProcessRequest request(std::vector<std::string> argv, std::chrono::seconds limit,
                                         const std::regex *last_output, const std::string &cwd)
    {
        if (!cwd.empty()) {
            argv.insert(argv.begin(), {"env", "-C", cwd});
        }
        sweep::ProcessRequest request;
        request.argv = std::move(argv);
        request.timeout = limit;
        if (last_output != nullptr) {
            request.output_complete = [last_output](const std::string &out) {
                return std::regex_search(out, *last_output, std::regex_constants::match_continuous);
            };
            request.grace_after_output = std::chrono::seconds(3);
        }
        return request;
    }

    sweep::Process process_;
};

// Runs a command to its end, at most `limit`.
inline Finished run(const std::vector<std::string> &argv, std::chrono::seconds limit = std::chrono::seconds(120),
                    const std::regex *last_output = nullptr)
{
    return Child(argv, limit, last_output).wait();
}

}  // namespace host_test
