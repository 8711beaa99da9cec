#include "runner/sweep_job_engine.hpp"

#include <fmt/format.h>

#include <utility>

#include "process/interrupt.hpp"
#include "process/process.hpp"

namespace sweep {

// What the thread that waits for the job and the thread that runs the sweep share.
struct SizesJob::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::string requests;           // runs to write to the job's input
    bool closing = false;           // no more runs: the input is closed once written
    bool answered = false;          // a result came and no run has been asked since
    bool stop = false;              // end the job now
    std::deque<std::string> lines;  // the job's output lines not taken yet
    std::size_t read = 0;           // how much of the job's output was split into lines
    bool ended = false;
    ProcessResult result;
};

SizesJob::SizesJob(std::vector<std::string> argv, std::vector<std::string> environment)
    : argv_(std::move(argv)), environment_(std::move(environment))
{}

SizesJob::~SizesJob()
{
    stop();
}

bool SizesJob::running() const
{
    if (!shared_) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->ended;
}

void SizesJob::start()
{
    stop();
    shared_ = std::make_shared<Shared>();
    ProcessRequest request;
    request.argv = argv_;
    request.environment = environment_;
    // Its output kept whole (one short line a run), and bounded as a job's is.
    request.stderr_edge = job_output_edge;
    request.flood_limit = job_flood_limit;
    request.grace_after_output = std::chrono::milliseconds(0);
    const std::shared_ptr<Shared> shared = shared_;
    // Every complete line of output is handed over as it comes; `stop` ends the job at the next look.
    request.output_complete = [shared](const std::string &text) {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        for (auto end = text.find('\n', shared->read); end != std::string::npos; end = text.find('\n', shared->read)) {
            shared->lines.push_back(text.substr(shared->read, end - shared->read));
            shared->read = end + 1;
            shared->answered = true;
        }
        shared->changed.notify_all();
        return shared->stop;
    };
    // The next run, once asked: right after a result the next run comes within moments, so it is waited for a
    // little, rather than left to the next look a poll later.
    request.more_input = [shared]() -> std::optional<std::string> {
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->answered && shared->requests.empty() && !shared->closing) {
            shared->changed.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return !shared->requests.empty() || shared->closing || shared->stop; });
        }
        if (!shared->requests.empty()) {
            shared->answered = false;
            return std::exchange(shared->requests, std::string());
        }
        if (shared->closing) {
            return std::nullopt;
        }
        return std::string();
    };
    // The sweep's runs have limits of their own; the job lives as long as runs come.
    waiter_ = std::thread([shared, request] {
        ProcessResult result = run_process(request);
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->ended = true;
        shared->changed.notify_all();
    });
}

void SizesJob::stop()
{
    if (!shared_) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
        shared_->changed.notify_all();
        // The end of its input ends the job; one that does not end (MPICH 4.0.2 over UCX's TCP in MPI_Finalize)
        // is stopped after the grace a job gets after its result.
        if (!shared_->changed.wait_for(lock, finalize_grace, [&] { return shared_->ended; })) {
            shared_->stop = true;
        }
    }
    if (waiter_.joinable()) {
        waiter_.join();
    }
    shared_.reset();
}

void SizesJob::renew()
{
    if (!shared_ || running()) {
        start();
    }
}

JobResult SizesJob::run(std::int64_t loop, std::int64_t size, std::int64_t skip, std::chrono::milliseconds timeout)
{
    const auto asked = std::chrono::steady_clock::now();
    // A job that ended by itself since its last run (a rank killed while it waited) is this run's failure, not
    // replaced unseen; after a failed run the job is gone and another starts.
    if (!shared_) {
        start();
    }
    JobResult result;
    result.command = join_command(argv_);
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->lines.clear();
    shared_->requests += fmt::format("{} {} {}\n", loop, size, skip);
    shared_->changed.notify_all();
    const auto deadline = asked + timeout;
    for (;;) {
        if (!shared_->lines.empty() || shared_->ended) {
            break;
        }
        if (timeout.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        shared_->changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    result.wall = std::chrono::steady_clock::now() - asked;
    if (!shared_->lines.empty()) {
        std::string line = shared_->lines.front() + "\n";
        shared_->lines.pop_front();
        std::string why;
        // latency-sizes --tails adds the window's round-trip tails to its line.
        const std::optional<RoundTripTails> tails = split_tails(line, why);
        const auto parsed = why.empty() ? parse_result_output(line, why) : std::nullopt;
        if (parsed && parsed->size == size) {
            result.latency_us = parsed->latency_us;
            result.tails = tails;
            return result;
        }
        result.status = parsed ? JobStatus::wrong_size : JobStatus::malformed;
        result.reason = parsed ? fmt::format("a result line for {} bytes, not {}", parsed->size, size) : why;
        result.stdout_text = line;
        lock.unlock();
        stop();
        return result;
    }
    if (!shared_->ended) {
        result.status = JobStatus::timed_out;
        result.reason = fmt::format("no result within {:.1f} s; the job was stopped",
                                    std::chrono::duration<double>(timeout).count());
        shared_->stop = true;
        lock.unlock();
        stop();
        return result;
    }
    const ProcessResult &ended = shared_->result;
    result.stdout_text = ended.stdout_text;
    result.stderr_text = ended.stderr_text;
    result.exit_code = ended.exit_code;
    if (ended.ending == ProcessEnding::interrupted || interrupt::requested()) {
        result.status = JobStatus::interrupted;
        result.reason = ended.why();
    } else if (ended.ending == ProcessEnding::not_started) {
        result.status = JobStatus::launch_failed;
        result.reason = ended.why();
    } else {
        result.status = ended.exited_zero() ? JobStatus::no_result : JobStatus::exit_nonzero;
        result.reason = "the launcher " + ended.how_it_ended() + " before the run's result line";
    }
    lock.unlock();
    stop();
    return result;
}

}  // namespace sweep
