#include "launch/placement_probe.hpp"

#include <fmt/format.h>

#include "benchmark/benchmark_job.hpp"

namespace sweep {

std::string check_placement(LauncherFamily family, NodeKind kind, const PairJob &job, const std::string &where,
                            std::chrono::milliseconds timeout)
{
    // The rank label goes right after the launcher's own words, before the placement.
    JobRequest probe;
    probe.argv = job.words;
    probe.argv.insert(probe.argv.begin() + 1, rank_label_option(family));
    probe.argv.push_back(where);
    probe.timeout = timeout;
    // The runner judges a job by the benchmark's result line, which the probe does not print: only a job that
    // did not start or did not end well counts as a failure here.
    const JobResult result = run_job(probe);
    const bool failed = result.status == JobStatus::launch_failed || result.status == JobStatus::exit_nonzero ||
                        result.status == JobStatus::timed_out || result.status == JobStatus::interrupted;
    std::string problem =
        failed ? result.reason : misplacement(kind, read_landings(family, result.stdout_text), job.a, job.b);
    if (problem.empty()) {
        return "";
    }
    problem += fmt::format("\n  probe: {}", result.command);
    if (!job.rankfile.empty()) {
        std::string lines = job.rankfile;
        while (!lines.empty() && lines.back() == '\n') {
            lines.pop_back();
        }
        for (auto at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at)) {
            lines.replace(at, 1, "; ");
        }
        problem += fmt::format("\n  rankfile: {}", lines);
    }
    if (!result.stderr_text.empty()) {
        problem += fmt::format("\n  standard error: {}", result.stderr_text);
        while (problem.back() == '\n') {
            problem.pop_back();
        }
    }
    return problem;
}

}  // namespace sweep
