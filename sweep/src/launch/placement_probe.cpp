/*
 * Runs the probe job under a pair's own placement words and turns its result into one message,
 * empty when both ranks landed as asked. Output is read for landings only after a zero exit; any
 * other ending is itself the problem reported.
 */
#include "launch/placement_probe.hpp"

#include <fmt/format.h>

#include "process/process.hpp"

namespace sweep {
namespace {

// Said as the benchmark's runner says it, the launcher being the program that failed.
std::string probe_failure(const ProcessResult &result)
{
    // Only these two endings give a phrase that needs a subject put before it; the others use
    // why() as it stands.
    const bool ended = result.ending == ProcessEnding::exited || result.ending == ProcessEnding::killed_by_signal;
    return ended ? "the launcher " + result.how_it_ended() : result.why();
}

}  // namespace

std::string check_placement(LauncherFamily family, NodeKind kind, const PairJob &job, const std::string &where,
                            std::chrono::milliseconds timeout)
{
    // The rank label goes right after the launcher's own words, before the placement.
    ProcessRequest probe;
    probe.argv = job.words;
    // Inserting at begin() + 1 requires job.words to hold at least the launcher.
    probe.argv.insert(probe.argv.begin() + 1, rank_label_option(family));
    probe.argv.push_back(where);
    probe.timeout = timeout;
    probe.stdout_edge = probe.stderr_edge = job_output_edge;
    probe.flood_limit = job_flood_limit;
    const ProcessResult result = run_process(probe);
    std::string problem = result.exited_zero()
                              ? misplacement(kind, read_landings(family, result.stdout_text), job.a, job.b)
                              : probe_failure(result);
    if (problem.empty()) {
        return "";
    }
    problem += fmt::format("\n  probe: {}", result.command);
    if (!job.rankfile.empty()) {
        std::string lines = job.rankfile;
        // Trailing newlines go first, so "x\ny\n" becomes "x; y" and not "x; y; ".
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
        // Cannot empty the string: the heading just appended ends in a space.
        while (problem.back() == '\n') {
            problem.pop_back();
        }
    }
    return problem;
}

}  // namespace sweep
