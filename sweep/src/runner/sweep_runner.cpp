/*
 * Runs a whole latency sweep: it opens the reporters, works through the schedule one job at a time
 * and turns the outcome into an exit status. Each scheduled run passes through calibration if its
 * size has no loop count yet, then measurement, then the failure policy, and only then is it
 * stored. Stored latencies feed the calibration, so the order of the runs decides which sizes can
 * be predicted from others. A size is reported once all its runs are stored, and the reporters are
 * finished on each path that ends with a status from the loop.
 */
#include "runner/sweep_runner.hpp"

#include "base/units.hpp"
#include "benchmark/benchmark_job.hpp"
#include "export/sweep_reporters.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "process/interrupt.hpp"
#include "runner/calibration.hpp"
#include "runner/schedule.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sweep {
namespace {

// Describes the settings as JSON for the reporters, before the first job starts. A loop count that
// was not fixed is written as "auto", since each size then gets its own.
nlohmann::json sweep_context(const SweepSettings &settings)
{
    return {
        {"tool", "latency-sweep"},
        {"date", utc_timestamp()},
        {"host", host_name()},
        {"label", settings.label},
        {"launcher", settings.launch.words},
        {"launcher_rank_words", settings.launch.ranks},
        {"launcher_version", settings.launcher_version},
        {"latency", settings.latency},
        {"options",
         {{"sizes", settings.sizes},
          {"repeats", settings.repeats},
          {"loop", settings.loop ? nlohmann::json(*settings.loop) : nlohmann::json("auto")},
          {"skip", settings.skip},
          {"window_ms", settings.window.count()},
          {"keep_going", settings.keep_going},
          {"order", settings.sequential ? "sequential" : "interleaved"},
          {"order_seed", settings.order_seed},
          {"timeout_s", std::chrono::duration<double>(settings.timeout).count()}}},
    };
}

// The state of one sweep, with one record per size at the same index as in the settings. It holds
// references to the settings, the reporters and the error stream, so these must outlive it.
class SweepRun {
public:
    SweepRun(const SweepSettings &settings, Reporters<SizeRecord> &reporters, std::ostream &err)
        : settings_(settings), reporters_(reporters), err_(err),
          repeats_(static_cast<std::size_t>(std::max(settings.repeats, 1))),
          progress_(err, settings.sizes.size() * repeats_, is_terminal(2)), calibration_(settings.window),
          records_(settings.sizes.size()), may_recalibrate_(settings.sizes.size(), false)
    {
        for (std::size_t k = 0; k < records_.size(); ++k) {
            records_[k].label = settings.label;
            records_[k].size = settings.sizes[k];
            records_[k].skip = settings.skip;
            // Zero means that no loop count is known yet; run() calibrates the size when it meets
            // it.
            records_[k].loop = settings.loop.value_or(0);
        }
    }

    // Every scheduled run; the exit status.
    int run()
    {
        ScheduleRequest order;
        order.done.assign(records_.size(), 0);
        order.repeats = static_cast<int>(repeats_);
        order.order = settings_.sequential ? RunOrder::sequential : RunOrder::interleaved;
        order.shuffle_middle_passes = true;
        order.seed = settings_.order_seed;
        for (const ScheduledRun &slot : build_schedule(order)) {
            SizeRecord &record = records_[slot.item];
            if (record.loop == 0) {
                const JobResult probe = calibrate(slot.item);
                // With --keep-going a failed probe does not stop here: the size is still measured,
                // with the loop count calibrate() set. The probe itself is never stored as a run.
                if (const int status = failure_policy(record.size, probe); status >= 0) {
                    return status;
                }
            }
            const JobResult result = measure(slot.item, slot.run);
            if (const int status = failure_policy(record.size, result); status >= 0) {
                return status;
            }
            keep(slot.item, slot.run, result);
        }
        progress_.clear();
        reporters_.finish(any_failure_ ? "completed with failures" : "complete");
        err_ << ended_after_result_note(ended_after_result_);
        return any_failure_ ? 1 : 0;
    }

private:
    // Calibrating and measured runs alike are launched here, so that the count of jobs ended after
    // their result covers both.
    JobResult job(std::int64_t loop, std::int64_t size)
    {
        JobRequest request;
        request.argv = settings_.launch.command(settings_.latency, benchmark_args(loop, size, settings_.skip));
        request.expected_size = size;
        request.timeout = settings_.timeout;
        JobResult result = run_job(request);
        ended_after_result_ += result.ended_after_result ? 1 : 0;
        return result;
    }

    // --loop auto: the size's loop, predicted from the sizes measured, or from a short first run when none is.
    // Returns that run's result (an ok one when no run was needed).
    JobResult calibrate(std::size_t k)
    {
        SizeRecord &record = records_[k];
        // True once a latency has been learned. With sizes 1, 8 and 64 and runs that succeed, size
        // 1 is probed, while 8 and 64 are predicted, because keep() learns each result before the
        // next size comes up.
        if (!calibration_.knows_nothing()) {
            record.loop = calibration_.predicted_loop(record.size);
            may_recalibrate_[k] = true;  // the first run tells whether the prediction was near
            return {};
        }
        show(k, "calibrating");
        const JobResult probe = job(first_size_loop, record.size);
        // A failed probe has no latency to offer, so 0.0 is passed in its place.
        record.loop = calibration_.loop_for_latency(probe.ok() ? probe.latency_us : 0.0);
        return probe;
    }

    // One run; a first run whose window misses the aim by far becomes the calibration, and is repeated.
    JobResult measure(std::size_t k, int run)
    {
        SizeRecord &record = records_[k];
        // Goes round at most twice, because the flag is cleared before the window is checked. The
        // discarded first result never reaches the record, and the repeat keeps its run number, so
        // the successful runs stored for a size share one loop count.
        for (;;) {
            show(k, fmt::format("run {}/{}", run, repeats_));
            const JobResult result = job(record.loop, record.size);
            // A failed run leaves the flag set, so a later run of this size can still correct the
            // prediction.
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
        // Tested before --keep-going is looked at, so that an interrupt ends the sweep even when
        // failures are tolerated.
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

    // Reached by successful runs, and by failed ones only with --keep-going; a failure that ends
    // the sweep is not stored.
    void keep(std::size_t k, int run, const JobResult &result)
    {
        SizeRecord &record = records_[k];
        ++done_;
        record.runs.push_back({run, result});
        if (result.ok()) {
            record.latencies_us.push_back(result.latency_us);
            calibration_.learn(record.size, result.latency_us);
        } else {
            any_failure_ = true;
            ++record.failures;
        }
        // Failed runs count too: with 5 repeats and 2 failures, the summary is taken from 3
        // latencies. Interleaved sizes fill up only in the last pass, which is not shuffled, so
        // records reach the reporters in the order of the settings; a sweep stopped before that
        // pass has no completed sizes.
        if (record.runs.size() == repeats_) {
            record.summary = summarize(record.latencies_us);
            progress_.clear();
            reporters_.add(record);
            ++completed_;
        }
    }

    void show(std::size_t k, const std::string &what)
    {
        progress_.show(fmt::format("size {}/{} ({}), {}", k + 1, records_.size(), format_size(records_[k].size), what),
                       done_);
    }

    // "; 3 completed sizes kept in sweep.csv and sweep.json" or "" without files.
    std::string kept() const
    {
        const std::vector<std::string> files = reporters_.files();
        if (files.empty()) {
            return "";
        }
        // Naming the first and the last file is enough for the CSV and JSON files run_sweep can
        // ask for.
        std::string names = files.front();
        if (files.size() > 1) {
            names += " and " + files.back();
        }
        return fmt::format("; {} completed size{} kept in {}", completed_, completed_ == 1 ? "" : "s", names);
    }

    const SweepSettings &settings_;
    Reporters<SizeRecord> &reporters_;
    std::ostream &err_;
    // Must stay declared before `progress_`, whose total is computed from it: members are
    // initialised in the order of declaration. It is at least 1.
    std::size_t repeats_;
    Progress progress_;
    SizeCalibration calibration_;
    std::vector<SizeRecord> records_;
    std::vector<bool> may_recalibrate_;
    // Runs stored, failed ones included; calibrating and repeated first runs are left out, so it
    // ends at the total of sizes times repeats given to `progress_`.
    std::size_t done_ = 0;
    std::size_t completed_ = 0;
    std::size_t ended_after_result_ = 0;  // jobs ended after their result line, calibrating runs included
    bool any_failure_ = false;
};

}  // namespace

// Returns 0 when every run succeeded, 1 after a failure, the interrupt status, or 2 when a
// std::runtime_error is thrown while setting up or running. Interrupt handling is installed before
// anything else, so it is in place when the first job starts.
int run_sweep(const SweepSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    try {
        Reporters<SizeRecord> reporters;
        reporters.push_back(sweep_table_reporter(out, settings.repeats));
        if (!settings.csv_path.empty()) {
            reporters.push_back(sweep_csv_reporter(settings.csv_path));
        }
        if (!settings.json_path.empty()) {
            reporters.push_back(sweep_json_reporter(settings.json_path));
        }
        // The context goes out before SweepRun is built, so the reporters have it ahead of the
        // first record.
        reporters.begin(sweep_context(settings));
        return SweepRun(settings, reporters, err).run();
    } catch (const std::runtime_error &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
}

}  // namespace sweep
