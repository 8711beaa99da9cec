// The `steps` verb's body: the search of runner/step_search measured in one MPI job of latency-sizes (every window
// one line of its input, runner/sweep_job_engine), so that the sizes a comparison alternates share the machine's
// level of the moment; the reporters told the search as it goes, and the picture drawn at the end.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "launch/launcher_family.hpp"
#include "runner/step_search.hpp"

namespace sweep {

struct StepsSettings {
    StepSearchSettings search;
    std::chrono::milliseconds window{2};  // each window's timed round trips aim at this
    // Per window (--timeout): nullopt, the default limit (runner/run_limit.hpp); zero: none.
    std::optional<std::chrono::milliseconds> timeout;
    LaunchWords launch;
    std::string launcher_version;
    std::string sizes_program;  // latency-sizes
    std::string label;
    std::vector<int> rank_cores;
    std::string csv_path;  // empty: none, as every path here
    std::string json_path;
    std::string markdown_path;
    std::string picture_path;
};

// Runs the search; the exit status (success, runs_failed: a window failed, refused: a file could not be written,
// picture_failed, interrupted).
ExitStatus run_steps(const StepsSettings &settings, std::ostream &out, std::ostream &err);

}  // namespace sweep
