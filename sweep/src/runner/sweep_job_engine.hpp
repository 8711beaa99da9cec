// The one-job engine of `run`: latency-sizes started once under the launcher's two-rank words, each run of the
// sweep one line on its standard input and one result line back, so that a sweep pays for one launch, not one a
// run. A run that fails or passes its limit ends the job; the next run starts another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark_job.hpp"
#include "runner/engine.hpp"

namespace sweep {

class SizesJob final : public RunEngine {
public:
    // `argv`: the launcher's words with latency-sizes as the program, no arguments; `environment` (NAME=VALUE)
    // added to the launcher's own.
    explicit SizesJob(std::vector<std::string> argv, std::vector<std::string> environment = {});
    ~SizesJob() override;  // ends the job: its input closed, then (bounded) it is stopped
    SizesJob(const SizesJob &) = delete;
    SizesJob &operator=(const SizesJob &) = delete;

    // One run of `loop` timed round trips of `size` bytes after `skip` untimed ones, within `timeout` (zero: none)
    // from now; the job is started first when none runs (its start counts in the limit).
    JobResult run(std::int64_t loop, std::int64_t size, std::int64_t skip, std::chrono::milliseconds timeout);
    JobResult measure(const BenchmarkRun &run, std::chrono::milliseconds limit) override
    {
        return this->run(run.loop, run.size, run.skip, limit);
    }

    // Whether the job ran past the previous run (the launch was paid before it).
    bool running() const;

    // Starts the job now, ahead of its first run (a job already running is ended first).
    void start();
    // Ends the job and starts another; a job that ended by itself is left for the next run to report.
    void renew() override;

private:
    struct Shared;
    void stop();

    std::vector<std::string> argv_;
    std::vector<std::string> environment_;
    std::shared_ptr<Shared> shared_;
    std::thread waiter_;
};

}  // namespace sweep
