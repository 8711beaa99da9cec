// A fake engine for the verbs' tests: no process, each run's outcome scripted (a figure, or a failure of any
// JobStatus), every run asked for recorded with its time limit, so that a test drives a verb's decisions (passes,
// loops, failure policy, resume) as hyperfine tests its scheduler on a mock executor.
#pragma once

#include "benchmark/benchmark_job.hpp"
#include "runner/engine.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sweep::test {

// A run a fake engine was asked for: which engine (a side of `ab`), the run, its limit, and its place among every
// run asked of the engines that share a journal.
struct AskedRun {
    int engine = 0;
    BenchmarkRun run;
    std::chrono::milliseconds limit{0};
    std::size_t number = 0;  // 0, 1, ... over the engines that share the journal
};

// The runs asked of one or more fake engines, in the order they were asked.
using RunJournal = std::vector<AskedRun>;

// The outcome of a run: a figure in microseconds, or a failure.
inline JobResult figure(double latency_us)
{
    JobResult result;
    result.latency_us = latency_us;
    result.command = "fake-launcher latency";
    return result;
}

inline JobResult failure(JobStatus status, std::string reason = "the fake run failed")
{
    JobResult result;
    result.status = status;
    result.reason = std::move(reason);
    result.command = "fake-launcher latency";
    result.stderr_text = "fake: the link is down\n";
    result.exit_code = status == JobStatus::exit_nonzero ? 3 : 0;
    return result;
}

// What a run gives: from the run asked for and its number among every run of the journal.
using RunScript = std::function<JobResult(const AskedRun &asked)>;

// Every run a figure of `latency_us`, whatever the size.
inline RunScript always(double latency_us)
{
    return [latency_us](const AskedRun &) { return figure(latency_us); };
}

// A figure of `latency_us` but at run `number` (of the journal), which gives `outcome`.
inline RunScript except_at(std::size_t number, JobResult outcome, double latency_us = 2.0)
{
    return [=](const AskedRun &asked) { return asked.number == number ? outcome : figure(latency_us); };
}

class FakeEngine final : public RunEngine {
public:
    // `journal`: shared with the other engines of a verb (both sides of `ab`), so that their runs' order shows.
    explicit FakeEngine(RunScript script, std::shared_ptr<RunJournal> journal = std::make_shared<RunJournal>(),
                        int engine = 0)
        : script_(std::move(script)), journal_(std::move(journal)), engine_(engine)
    {}

    JobResult measure(const BenchmarkRun &run, std::chrono::milliseconds limit) override
    {
        const AskedRun asked{engine_, run, limit, journal_->size()};
        journal_->push_back(asked);
        return script_(asked);
    }

    const RunJournal &journal() const { return *journal_; }

private:
    RunScript script_;
    std::shared_ptr<RunJournal> journal_;
    int engine_;
};

}  // namespace sweep::test
