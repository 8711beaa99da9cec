// How a measuring verb's runs are made, behind one interface, so that a verb's decisions (its order, loops, failure
// policy, resume and files) do not depend on whether a run is a launch of its own or a line to a job that runs on:
// `RunEngine` measures one run of the benchmark at a time (`run`, each side of `ab`), `LaunchEngine` is one launch of
// the benchmark a run, runner/sweep_job_engine.hpp's `SizesJob` every run in one MPI job. The tests drive the verbs on
// a fake one.
#pragma once

#include "benchmark/benchmark_job.hpp"
#include "launch/launcher_family.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// One run of the benchmark as a verb asks for it: `loop` timed round trips of `size` bytes after `skip` untimed ones.
struct BenchmarkRun {
    std::int64_t loop = 0;
    std::int64_t size = 0;
    std::int64_t skip = 0;
};

class RunEngine {
public:
    virtual ~RunEngine() = default;
    // Measures `run` within `limit` (zero: none); the result as the job ended, before runner/job_loop.hpp's JobLoop
    // judges it.
    virtual JobResult measure(const BenchmarkRun &run, std::chrono::milliseconds limit) = 0;
    // Draws the engine anew: a job that stands between runs is ended and started again, so that what belongs to
    // one job's processes (the pages its buffers got) does not stay with every later run. A launch a run is drawn
    // anew at each run already.
    virtual void renew() {}
};

// One launch of the benchmark a run: `latency` under `launch`'s words, `environment` (NAME=VALUE) added to the
// launcher's own.
class LaunchEngine final : public RunEngine {
public:
    LaunchEngine(LaunchWords launch, std::string latency, std::vector<std::string> environment = {});
    JobResult measure(const BenchmarkRun &run, std::chrono::milliseconds limit) override;

private:
    LaunchWords launch_;
    std::string latency_;
    std::vector<std::string> environment_;
};

}  // namespace sweep
