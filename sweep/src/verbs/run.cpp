#include "verbs/run.hpp"

#include "base/units.hpp"
#include "base/version.hpp"
#include "benchmark/benchmark_job.hpp"
#include "export/sweep_reporters.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "files/replace_file.hpp"
#include "launch/mpi_library.hpp"
#include "process/interrupt.hpp"
#include "runner/calibration.hpp"
#include "runner/run_limit.hpp"
#include "runner/schedule.hpp"
#include "runner/sweep_job_engine.hpp"
#include "stats/record_figures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace sweep {
namespace {

// The warm-up of one run: with --loop auto by time, at the round trip the window implies; a loop the user gave
// implies no round trip, so then by volume; --skip N wins over both.
std::int64_t run_warmup(const SweepSettings &settings, std::int64_t size, std::int64_t loop)
{
    return settings.loop ? warmup_round_trips(size, loop, settings.skip)
                         : timed_warmup_round_trips(size, loop, settings.window, settings.skip);
}

using Clock = std::chrono::system_clock;

Clock::time_point from_unix_s(double seconds)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

double to_unix_s(Clock::time_point when)
{
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

nlohmann::json sweep_context(const SweepSettings &settings, Clock::time_point started)
{
    nlohmann::json context = {
        {"tool", "latency-sweep"},
        {"date", utc_timestamp()},
        {"started_utc", utc_timestamp_ms(started)},
        {"started_unix_s", to_unix_s(started)},
        {"host", host_name()},
        {"label", settings.label},
        {"launcher", settings.launch.words},
        {"launcher_rank_words", settings.launch.ranks},
        {"launcher_version", settings.launcher_version},
        {"latency", settings.latency},
        {"files", {{"csv", settings.csv_path}, {"markdown", settings.markdown_path}}},
        {"options",
         {{"sizes", settings.sizes},
          {"repeats", settings.repeats},
          {"loop", settings.loop ? nlohmann::json(*settings.loop) : nlohmann::json("auto")},
          {"skip", settings.skip ? nlohmann::json(*settings.skip) : nlohmann::json("auto")},
          {"window_ms", settings.window.count()},
          {"keep_going", settings.keep_going},
          {"order", settings.sequential ? "sequential" : "interleaved"},
          {"order_seed", settings.order_seed},
          {"timeout_s", timeout_json(settings.timeout)},
          {"engine", settings.one_job ? "job" : "runs"}}},
    };
    context["tool_version"] = version_line("latency-sweep");
    context["machine"] = machine_facts(settings.rank_cores);
    context["rank_cores"] = settings.rank_cores.empty() ? nlohmann::json() : nlohmann::json(settings.rank_cores);
    context["transport_variables"] = transport_variables(settings.launch.all_words());
    record_mpi_library(context, probe_installed_mpi_library(
                                    [&](const std::string &probe) { return settings.launch.command(probe, {}); }));
    return context;
}

class RunVerb {
public:
    RunVerb(const SweepSettings &settings, Reporters<SizeRecord> &reporters, std::ostream &err,
            Clock::time_point started)
        : settings_(settings), reporters_(reporters), err_(err),
          repeats_(static_cast<std::size_t>(std::max(settings.repeats, 1))),
          progress_(err, settings.sizes.size() * repeats_, is_terminal(2)), calibration_(settings.window),
          records_(settings.sizes.size()), may_recalibrate_(settings.sizes.size(), false), started_(started)
    {
        for (std::size_t k = 0; k < records_.size(); ++k) {
            SizeRecord &record = records_[k];
            record.index = k;
            record.repeats = static_cast<int>(repeats_);
            record.label = settings.label;
            record.size = settings.sizes[k];
            record.loop = settings.loop.value_or(0);
            record.skip = record.loop > 0 ? run_warmup(settings, record.size, record.loop) : 0;
        }
    }

    // Every scheduled run (those a resumed sweep lacks); the exit status.
    int run()
    {
        resume_earlier_runs();
        ScheduleRequest order;
        order.done.assign(records_.size(), 0);
        order.repeats = static_cast<int>(repeats_);
        order.order = settings_.sequential ? RunOrder::sequential : RunOrder::interleaved;
        order.shuffle_middle_passes = true;
        order.seed = settings_.order_seed;
        progress_.done_before(done_);
        std::vector<ScheduledRun> schedule;
        for (const ScheduledRun &slot : build_schedule(order)) {
            if (static_cast<std::size_t>(slot.run) > records_[slot.item].runs.size()) {
                schedule.push_back(slot);  // not measured before the sweep was resumed
            }
        }
        for (std::size_t i = 0; i < schedule.size(); ++i) {
            const ScheduledRun &slot = schedule[i];
            SizeRecord &record = records_[slot.item];
            if (record.loop == 0) {
                const JobResult probe = calibrate(slot.item);
                if (const int status = failure_policy(record.size, probe); status >= 0) {
                    return status;
                }
            }
            const JobResult result = measure(slot.item, slot.run);
            if (const int status = failure_policy(record.size, result); status >= 0) {
                return status;
            }
            keep(slot.item, slot.run, result);
            log_step_done(slot, i + 1 < schedule.size() ? &schedule[i + 1] : nullptr);
        }
        progress_.clear();
        reporters_.finish(any_failure_ ? "completed with failures" : "complete");
        err_ << ended_after_result_note(ended_after_result_);
        return any_failure_ ? 1 : 0;
    }

private:
    // The runs of a resumed sweep go to the reporters first, so the files hold them again, and teach the
    // calibration what the sizes measured.
    void resume_earlier_runs()
    {
        for (std::size_t k = 0; k < records_.size() && k < settings_.earlier_runs.size(); ++k) {
            SizeRecord &record = records_[k];
            if (settings_.earlier_runs[k].empty()) {
                continue;
            }
            if (k < settings_.earlier_loops.size() && settings_.earlier_loops[k] > 0) {
                record.loop = settings_.earlier_loops[k];
            }
            for (const RunRecord &run : settings_.earlier_runs[k]) {
                record.runs.push_back(run);
                if (run.result.ok()) {
                    if (record.latencies_us.empty()) {
                        calibration_.learn(record.size, run.result.latency_us);
                    }
                    record.latencies_us.push_back(run.result.latency_us);
                } else {
                    any_failure_ = true;
                    ++record.failures;
                }
                ++done_;
            }
            summarize_runs(record);
            reporters_.add(record);
            completed_ += record.complete() ? 1 : 0;
        }
    }

    JobResult job(std::int64_t loop, std::int64_t size, std::int64_t skip)
    {
        if (sizes_job_) {
            run_started_ = Clock::now();
            JobResult result = sizes_job_->run(loop, size, skip, limit_.job(loop, size));
            limit_.learn_job(loop, size, result);
            if (result.status == JobStatus::timed_out) {
                result.reason += limit_.note();
            }
            return result;
        }
        JobRequest request;
        request.argv = settings_.launch.command(settings_.latency, benchmark_args(loop, size, skip));
        request.expected_size = size;
        request.timeout = limit_.job(loop, size);
        run_started_ = Clock::now();
        JobResult result = run_job(request);
        ended_after_result_ += result.ended_after_result ? 1 : 0;
        limit_.learn_job(loop, size, result);
        if (result.status == JobStatus::timed_out) {
            result.reason += limit_.note();
        }
        return result;
    }

    // --loop auto: the size's loop, predicted from the sizes measured, or from a short first run when none is.
    // Returns that run's result (an ok one when no run was needed).
    JobResult calibrate(std::size_t k)
    {
        SizeRecord &record = records_[k];
        if (!calibration_.knows_nothing()) {
            record.loop = calibration_.predicted_loop(record.size);
            may_recalibrate_[k] = true;  // the first run tells whether the prediction was near
            return {};
        }
        show(k, "calibrating");
        const JobResult probe = job(first_size_loop, record.size, run_warmup(settings_, record.size, first_size_loop));
        record.loop = calibration_.loop_for_latency(probe.ok() ? probe.latency_us : 0.0);
        return probe;
    }

    // One run; a first run whose window misses the aim by far becomes the calibration, and is repeated.
    JobResult measure(std::size_t k, int run)
    {
        SizeRecord &record = records_[k];
        for (;;) {
            show(k, fmt::format("run {}/{}", run, repeats_));
            record.skip = run_warmup(settings_, record.size, record.loop);
            const JobResult result = job(record.loop, record.size, record.skip);
            if (!result.ok() || !may_recalibrate_[k]) {
                return result;
            }
            may_recalibrate_[k] = false;
            if (!misses_window(result.latency_us, record.loop, settings_.window)) {
                return result;
            }
            record.loop = calibration_.loop_for_latency(result.latency_us);
        }
    }

    // The failure policy: an interrupt ends the sweep (130), a failure too (1) unless --keep-going. -1: go on.
    int failure_policy(std::int64_t size, const JobResult &result)
    {
        if (result.status == JobStatus::interrupted) {
            progress_.clear();
            reporters_.finish("interrupted");
            err_ << ended_after_result_note(ended_after_result_);
            err_ << fmt::format("latency-sweep: interrupted at size {}{}\n", format_size(size), kept());
            return interrupt::exit_status;
        }
        if (!result.ok() && !settings_.keep_going) {
            progress_.clear();
            reporters_.finish("failed");
            err_ << ended_after_result_note(ended_after_result_);
            err_ << "latency-sweep: " << result.message(fmt::format("size {}", format_size(size)));
            err_ << fmt::format("latency-sweep: stopped{}\n", kept());
            return 1;
        }
        return -1;
    }

    void keep(std::size_t k, int run, const JobResult &result)
    {
        SizeRecord &record = records_[k];
        ++done_;
        RunRecord kept{run, result, utc_timestamp_ms(run_started_),
                       std::chrono::duration<double>(run_started_ - started_).count(), record.loop};
        record.runs.push_back(std::move(kept));
        if (result.ok()) {
            record.latencies_us.push_back(result.latency_us);
            calibration_.learn(record.size, result.latency_us);
        } else {
            any_failure_ = true;
            ++record.failures;
        }
        summarize_runs(record);
        progress_.clear();
        reporters_.add(record);
        if (record.complete()) {
            ++completed_;
        }
    }

    // Without a terminal, a line at the end of each pass (each size with --sequential), before `next`.
    void log_step_done(const ScheduledRun &slot, const ScheduledRun *next)
    {
        if (settings_.sequential) {
            if (next == nullptr || next->item != slot.item) {
                progress_.log(fmt::format("size {}/{} ({}) done", slot.item + 1, records_.size(),
                                          format_size(records_[slot.item].size)),
                              done_);
            }
        } else if (next == nullptr || next->run != slot.run) {
            progress_.log(fmt::format("pass {}/{} done", slot.run, repeats_), done_);
        }
    }

    void show(std::size_t k, const std::string &what)
    {
        progress_.show(fmt::format("size {}/{} ({}), {}", k + 1, records_.size(), format_size(records_[k].size), what),
                       done_);
    }

    // "; 3 complete sizes and 2 partial ones (14 runs) kept in sweep.csv and sweep.json", or "" without files on
    // disk.
    std::string kept() const
    {
        std::vector<std::string> files;
        for (const std::string &file : reporters_.files()) {
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) {
                files.push_back(file);
            }
        }
        if (files.empty()) {
            return "";
        }
        std::string names = files.front();
        for (std::size_t i = 1; i < files.size(); ++i) {
            names += (i + 1 == files.size() ? " and " : ", ") + files[i];
        }
        const auto partial = static_cast<std::size_t>(std::count_if(
            records_.begin(), records_.end(), [](const SizeRecord &r) { return !r.runs.empty() && !r.complete(); }));
        std::string sizes = fmt::format("{} complete size{}", completed_, completed_ == 1 ? "" : "s");
        if (partial > 0) {
            sizes += fmt::format(" and {} partial one{}", partial, partial == 1 ? "" : "s");
        }
        return fmt::format("; {} ({} run{}) kept in {}", sizes, done_, done_ == 1 ? "" : "s", names);
    }

    const SweepSettings &settings_;
    Reporters<SizeRecord> &reporters_;
    std::ostream &err_;
    std::size_t repeats_;
    Progress progress_;
    SizeCalibration calibration_;
    RunLimit limit_{settings_.timeout};
    std::vector<SizeRecord> records_;
    std::vector<bool> may_recalibrate_;
    Clock::time_point started_;
    Clock::time_point run_started_;
    std::size_t done_ = 0;
    std::size_t completed_ = 0;
    std::size_t ended_after_result_ = 0;  // jobs ended after their result line, calibrating runs included
    bool any_failure_ = false;
    // The one job every run goes to, with the one-job engine.
    std::unique_ptr<SizesJob> sizes_job_ =
        settings_.one_job ? std::make_unique<SizesJob>(settings_.launch.command(settings_.sizes_program, {})) : nullptr;
};

}  // namespace

int run_sweep(const SweepSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"--csv", settings.csv_path}, {"--json", settings.json_path}, {"--markdown", settings.markdown_path}};
    std::optional<OutputLocks> locks;  // held to the end: no other instance writes these files meanwhile
    try {
        check_output_files(outputs);
        locks.emplace(outputs);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    try {
        const Clock::time_point started =
            settings.started_unix_s > 0 ? from_unix_s(settings.started_unix_s) : Clock::now();
        const nlohmann::json context = sweep_context(settings, started);
        Reporters<SizeRecord> reporters;
        reporters.push_back(sweep_table_reporter(out, settings.repeats));
        if (!settings.csv_path.empty()) {
            reporters.push_back(sweep_csv_reporter(settings.csv_path));
        }
        if (!settings.json_path.empty()) {
            reporters.push_back(sweep_json_reporter(settings.json_path));
        }
        if (!settings.markdown_path.empty()) {
            reporters.push_back(sweep_markdown_reporter(settings.markdown_path, settings.repeats));
        }
        reporters.begin(context);
        return RunVerb(settings, reporters, err, started).run();
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << "; the files hold what they held before this write\n";
        return 2;
    }
}

}  // namespace sweep
