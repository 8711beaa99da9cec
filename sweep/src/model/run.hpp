// One benchmark job a verb ran, as every file that holds runs keeps it: the loop it ran with, when it started and
// how it ended (its figure, or why it failed). A verb's run adds where the job stood in the verb's schedule.
#pragma once

#include "benchmark/benchmark_job.hpp"

#include <cstdint>
#include <string>

namespace sweep {

struct Run {
    std::int64_t loop = 0;
    std::string started_utc;  // when it started, ISO 8601 with milliseconds ("2026-12-22T07:12:05.123Z")
    double started_s = 0.0;   // when it started, in seconds since the verb started
    JobResult result;
};

}  // namespace sweep
