#include "verbs/run.hpp"

#include "settings/run.hpp"

#include "base/units.hpp"
#include "benchmark/benchmark_job.hpp"
#include "export/steps_reporters.hpp"
#include "export/sweep_reporters.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "files/replace_file.hpp"
#include "process/interrupt.hpp"
#include "runner/calibration.hpp"
#include "runner/job_loop.hpp"
#include "runner/program_checks.hpp"
#include "runner/round_trip_histogram.hpp"
#include "runner/schedule.hpp"
#include "runner/sweep_job_engine.hpp"
#include "stats/record_figures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace sweep {
namespace {

// The warm-up of one run: with --loop auto by time, at the round trip the window implies; a loop the user gave
// implies no round trip, so then by volume; --skip N wins over both.
std::int64_t run_warmup(const SweepSettings &settings, std::int64_t size, std::int64_t loop)
{
    // The test is on settings.loop, not on the loop argument, so a count that calibration chose
    // still gets the timed warm-up.
    return settings.loop ? warmup_round_trips(size, loop, settings.skip)
                         : timed_warmup_round_trips(size, loop, settings.window, settings.skip);
}

using Clock = std::chrono::system_clock;

// The clock each round trip is read on, what one read costs and how finely it ticks, measured here in the tool, on
// the host of a sweep of the built-in launcher's ranks.
nlohmann::json round_trip_clock_json()
{
    const ClockFacts facts = measure_round_trip_clock();
    return {{"clock", "CLOCK_MONOTONIC"},
            {"read_cost_ns", facts.read_cost_ns},
            {"smallest_step_ns", facts.smallest_step_ns},
            {"stated_resolution_ns", facts.stated_resolution_ns},
            {"histogram_relative_error", RoundTripHistogram::max_relative_error},
            {"measured_by", "latency-sweep on its own host"}};
}

// Whether a resumed sweep has every run of every size already.
bool nothing_left(const SweepSettings &settings)
{
    return !settings.earlier_context.is_null() && settings.earlier_runs.size() == settings.sizes.size() &&
           std::all_of(
               settings.earlier_runs.begin(), settings.earlier_runs.end(),
               [&](const std::vector<RunRecord> &runs) { return static_cast<int>(runs.size()) >= settings.repeats; });
}

// A resumed sweep's own context, which a resume that measures nothing keeps; only the files are those written now.
nlohmann::json kept_context(const SweepSettings &settings)
{
    nlohmann::json context = settings.earlier_context;
    context["files"] = {{"csv", settings.csv_path}, {"markdown", settings.markdown_path}, {"json", settings.json_path}};
    return context;
}

// A fractional count of seconds does not convert to the clock's whole ticks by itself;
// duration_cast cuts off what is finer than a tick.
Clock::time_point from_unix_s(double seconds)
{
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

class RunVerb {
public:
    RunVerb(const SweepSettings &settings, RunEngine &engine, Reporters<SizeRecord> &reporters, std::ostream &err,
            Clock::time_point started)
        : settings_(settings), engine_(engine), reporters_(reporters), err_(err),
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
        jobs_.set_resume({"run", settings.json_path, settings.launcher_given});
    }

    // Every scheduled run (those a resumed sweep lacks); the exit status.
    ExitStatus run()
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
        // The files written whole, the resumed runs in them, before the first run; a resume with nothing left to
        // measure writes them once, at its finish.
        if (!schedule.empty()) {
            reporters_.start();
        }
        for (std::size_t i = 0; i < schedule.size(); ++i) {
            const ScheduledRun &slot = schedule[i];
            SizeRecord &record = records_[slot.item];
            if (record.loop == 0) {
                const JobResult probe = calibrate(slot.item);
                if (const auto status = failure_policy(record.size, probe)) {
                    return *status;
                }
            }
            const JobResult result = measure(slot.item, slot.run);
            if (const auto status = failure_policy(record.size, result)) {
                return *status;
            }
            keep(slot.item, slot.run, result);
            log_step_done(slot, i + 1 < schedule.size() ? &schedule[i + 1] : nullptr);
        }
        progress_.clear();
        reporters_.finish(any_failure_ ? "completed with failures" : "complete");
        jobs_.say_ended_after_result();
        say_written(reporters_.files(), err_);
        err_ << steps_hint(size_summaries());
        return any_failure_ ? ExitStatus::runs_failed : ExitStatus::success;
    }

private:
    // The runs of a resumed sweep go to the reporters first, so the files hold them again, and teach the
    // calibration what the sizes measured.
    void resume_earlier_runs()
    {
        // A fresh sweep has no earlier runs, so the second bound makes this loop do nothing.
        for (std::size_t k = 0; k < records_.size() && k < settings_.earlier_runs.size(); ++k) {
            SizeRecord &record = records_[k];
            if (settings_.earlier_runs[k].empty()) {
                continue;
            }
            // The recorded loop makes run() skip calibration for this size, and may_recalibrate_
            // stays false, so the missing runs use the same count as the restored ones.
            if (k < settings_.earlier_loops.size() && settings_.earlier_loops[k] > 0) {
                record.loop = settings_.earlier_loops[k];
            }
            for (const RunRecord &run : settings_.earlier_runs[k]) {
                if (run.result.ok() && record.latencies_us().empty()) {
                    calibration_.learn(record.size, run.result.latency_us);
                }
                // A restored failure counts too: the resumed sweep then exits with 1 even when all
                // its new runs succeed.
                any_failure_ = any_failure_ || !run.result.ok();
                record.runs.push_back(run);
                ++done_;
            }
            // One summary and one report per restored size, after its last run, where keep() does
            // both after each run.
            summarize_runs(record);
            reporters_.add(record);
            completed_ += record.complete() ? 1 : 0;
        }
    }

    JobResult job(std::int64_t loop, std::int64_t size, std::int64_t skip)
    {
        run_started_ = Clock::now();
        return jobs_.judged(engine_.measure({loop, size, skip}, jobs_.limit(loop, size)), loop, size);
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
        // A failed probe has no latency to offer and enters as 0.0; run() applies the failure
        // policy to it after the return. The probe itself never becomes a record.
        record.loop = calibration_.loop_for_latency(probe.ok() ? probe.latency_us : 0.0);
        return probe;
    }

    // One run; a first run whose window misses the aim by far becomes the calibration, and is repeated.
    JobResult measure(std::size_t k, int run)
    {
        SizeRecord &record = records_[k];
        // At most two rounds: the flag is cleared before the window is checked, so the second
        // result is returned whatever its window was. A failed run leaves the flag set, and the
        // size's next run is checked instead.
        for (;;) {
            show(k, fmt::format("run {}/{}", run, repeats_));
            // Derived anew in each round, because the loop may have changed since the last one.
            record.skip = run_warmup(settings_, record.size, record.loop);
            const JobResult result = job(record.loop, record.size, record.skip);
            if (!result.ok() || !may_recalibrate_[k]) {
                return result;
            }
            may_recalibrate_[k] = false;
            if (!misses_window(result.latency_us, record.loop, settings_.window)) {
                return result;
            }
            // The result that missed the window is dropped here: it is neither recorded nor taught
            // to the calibration by keep().
            record.loop = calibration_.loop_for_latency(result.latency_us);
        }
    }

    // The failure policy (runner/job_loop.hpp): an interrupt ends the sweep (130), a failure too (1) unless
    // --keep-going. nullopt: go on.
    std::optional<ExitStatus> failure_policy(std::int64_t size, const JobResult &result)
    {
        const std::string where = fmt::format("size {}", format_size(size));
        return jobs_.policy(
            result, {where, " at " + where, ""},
            [&](const std::string &status) {
                progress_.clear();
                reporters_.finish(status);
            },
            [&] { return kept(); });
    }

    void keep(std::size_t k, int run, const JobResult &result)
    {
        SizeRecord &record = records_[k];
        ++done_;
        RunRecord kept;
        kept.index = run;
        kept.result = result;
        kept.started_utc = utc_timestamp_ms(run_started_);
        // The offset counts from the sweep's first start, also after a resume: a run begun 2 s
        // into a continuation one hour later gets about 3602 s.
        kept.started_s = std::chrono::duration<double>(run_started_ - started_).count();
        kept.loop = record.loop;
        record.runs.push_back(std::move(kept));
        if (result.ok()) {
            calibration_.learn(record.size, result.latency_us);
        } else {
            any_failure_ = true;
        }
        // The summary comes before the report, so the reporters see figures that include this run.
        // The progress line is cleared first to keep it out of the table's output.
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
        // A step's end shows in the next slot: another size when sequential, another run number
        // when interleaved. A null `next` ends the last step.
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

    std::vector<std::pair<std::int64_t, Summary>> size_summaries() const
    {
        std::vector<std::pair<std::int64_t, Summary>> sizes;
        for (const SizeRecord &record : records_) {
            sizes.emplace_back(record.size, record.summary);
        }
        return sizes;
    }

    // "; 3 complete sizes and 2 partial ones (14 runs) kept in sweep.csv and sweep.json", or "" without files on
    // disk.
    std::string kept() const
    {
        // Sizes without a run count in neither group. With 4 repeats, 3 complete sizes (12 runs)
        // and 2 partial ones of 1 run each give the 14 runs above.
        const auto partial = static_cast<std::size_t>(std::count_if(
            records_.begin(), records_.end(), [](const SizeRecord &r) { return !r.runs.empty() && !r.complete(); }));
        std::string sizes = fmt::format("{} complete size{}", completed_, completed_ == 1 ? "" : "s");
        if (partial > 0) {
            sizes += fmt::format(" and {} partial one{}", partial, partial == 1 ? "" : "s");
        }
        return kept_note(fmt::format("{} ({} run{})", sizes, done_, done_ == 1 ? "" : "s"), reporters_.files());
    }

    const SweepSettings &settings_;
    RunEngine &engine_;
    Reporters<SizeRecord> &reporters_;
    std::ostream &err_;
    std::size_t repeats_;
    Progress progress_;
    SizeCalibration calibration_;
    JobLoop jobs_{settings_.timeout, settings_.keep_going, ExitStatus::runs_failed, err_};
    std::vector<SizeRecord> records_;
    std::vector<bool> may_recalibrate_;
    Clock::time_point started_;
    Clock::time_point run_started_;
    std::size_t done_ = 0;
    std::size_t completed_ = 0;
    bool any_failure_ = false;
};

// The engine of the sweep's settings: every run in one job of latency-sizes, or one launch of the benchmark a run.
std::unique_ptr<RunEngine> sweep_engine(const SweepSettings &settings)
{
    if (settings.one_job) {
        return std::make_unique<SizesJob>(settings.launch.command(
            settings.sizes_program, settings.tails ? std::vector<std::string>{"--tails"} : std::vector<std::string>{}));
    }
    return std::make_unique<LaunchEngine>(settings.launch, settings.latency);
}

}  // namespace

ExitStatus measure_sweep(const SweepSettings &settings, RunEngine &engine, Reporters<SizeRecord> &reporters,
                         std::ostream &err, Clock::time_point started)
{
    try {
        return RunVerb(settings, engine, reporters, err, started).run();
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << "; the files hold what they held before this write\n";
        return ExitStatus::refused;
    }
}

ExitStatus run_sweep(SweepSettings settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    if (const auto refused = sweep_program_refusal(settings, err)) {
        return *refused;
    }
    if (!settings.earlier_context.is_null()) {
        std::size_t have = 0;
        for (const auto &runs : settings.earlier_runs) {
            have += runs.size();
        }
        err << fmt::format("latency-sweep: resuming {}: {} of {} runs measured\n", settings.json_path, have,
                           settings.sizes.size() * static_cast<std::size_t>(settings.repeats));
    }
    // Held to the end: no other instance writes these files meanwhile.
    const auto locks = lock_outputs(
        {{"--csv", settings.csv_path}, {"--json", settings.json_path}, {"--markdown", settings.markdown_path}}, err);
    if (!locks) {
        return ExitStatus::refused;
    }
    try {
        const Clock::time_point started =
            settings.started_unix_s > 0 ? from_unix_s(settings.started_unix_s) : Clock::now();
        const nlohmann::json context =
            nothing_left(settings)
                ? kept_context(settings)
                : sweep_context(settings, started, settings.tails ? round_trip_clock_json() : nlohmann::json());
        Reporters<SizeRecord> reporters = reporter_set<SizeRecord>(
            sweep_table_reporter(out, settings.repeats, settings.tails),
            {{settings.csv_path, [&](const std::string &path) { return sweep_csv_reporter(path, settings.tails); }},
             {settings.json_path, sweep_json_reporter},
             {settings.markdown_path, [&](const std::string &path) {
                  return sweep_markdown_reporter(path, settings.repeats, settings.tails);
              }}});
        reporters.begin(context);
        const std::unique_ptr<RunEngine> engine = sweep_engine(settings);
        return measure_sweep(settings, *engine, reporters, err, started);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << "; the files hold what they held before this write\n";
        return ExitStatus::refused;
    }
}

}  // namespace sweep
