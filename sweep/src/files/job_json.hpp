// How one benchmark job ended, as fields of its run's JSON object: the figure (and whether the job had to be ended
// after its result line), or the failure with its reason, command and standard error. Shared by every file that
// holds runs, so that a run reads the same in each.
#pragma once

#include "benchmark/benchmark_job.hpp"

#include <nlohmann/json.hpp>

namespace sweep {

void add_job_outcome(nlohmann::json &item, const JobResult &result);

}  // namespace sweep
