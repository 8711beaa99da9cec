#include "runner/sweep_runner.hpp"

#include "files/csv.hpp"
#include "process/interrupt.hpp"
#include "files/json_file.hpp"
#include "benchmark/benchmark_job.hpp"
#include "stats/statistics.hpp"
#include "files/sweep_record.hpp"
#include "export/terminal.hpp"
#include "base/units.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>

namespace sweep {

std::int64_t loop_for_window(double round_trip_us, std::chrono::milliseconds window, std::int64_t min_loop)
{
    const double window_us = std::chrono::duration<double, std::micro>(window).count();
    if (!(round_trip_us > 0.0)) {
        return std::max<std::int64_t>(min_loop, 1000);
    }
    const double loop = std::ceil(window_us / round_trip_us);
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(loop, 1e9)), min_loop, 1000000000);
}

double predict_round_trip(const std::vector<MeasuredRoundTrip> &known, std::int64_t size)
{
    if (known.empty()) {
        return 0.0;
    }
    const MeasuredRoundTrip &last = known.back();
    // Latency grows at most in proportion to the size: an upper bound.
    const double bound = last.round_trip_us * std::max(1.0, static_cast<double>(size) / std::max<double>(last.size, 1.0));
    if (known.size() < 2 || size <= last.size) {
        return bound;
    }
    // The line through the last two sizes, between the last figure and the bound.
    const MeasuredRoundTrip &before = known[known.size() - 2];
    if (last.size <= before.size) {
        return bound;
    }
    const double slope = (last.round_trip_us - before.round_trip_us) / static_cast<double>(last.size - before.size);
    const double line = last.round_trip_us + slope * static_cast<double>(size - last.size);
    return std::clamp(line, last.round_trip_us, bound);
}

namespace {

// Round trips of the short run that calibrates the first size (its figure is not kept).
constexpr std::int64_t calibration_loop = 100;

// A run whose timed window misses the aim by more than this factor re-calibrates its size once.
constexpr double window_tolerance = 3.0;

std::vector<Column> table_columns(double coverage)
{
    return {{"size", 7, true},       {"min us", 10, true}, {"median us", 10, true}, {"max us", 10, true},
            {fmt::format("median CI ({:.2f}%)", coverage * 100.0), 24, true}, {"MB/s", 10, true},
            {"runs", 4, true}};
}

std::vector<std::string> table_row(const SizeRecord &record)
{
    const Summary &s = record.summary;
    const std::string runs = record.failures > 0 ? fmt::format("{} ({} failed)", s.count, record.failures)
                                                 : std::to_string(s.count);
    if (s.count == 0) {
        return {format_size(record.size), "-", "-", "-", "-", "-", runs};
    }
    return {format_size(record.size),
            fixed(s.min, 3),
            fixed(s.median, 3),
            fixed(s.max, 3),
            fmt::format("[{}, {}]", fixed(s.ci_low, 3), fixed(s.ci_high, 3)),
            fixed(bandwidth_mb_s(record.size, s.median), 1),
            runs};
}

nlohmann::json document_header(const SweepSettings &settings)
{
    nlohmann::json sizes = nlohmann::json::array();
    for (std::int64_t size : settings.sizes) {
        sizes.push_back(size);
    }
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
         {{"sizes", sizes},
          {"repeats", settings.repeats},
          {"loop", settings.loop ? nlohmann::json(*settings.loop) : nlohmann::json("auto")},
          {"skip", settings.skip},
          {"window_ms", settings.window.count()},
          {"keep_going", settings.keep_going},
          {"order", settings.sequential ? "sequential" : "interleaved"},
          {"order_seed", settings.order_seed},
          {"timeout_s", std::chrono::duration<double>(settings.timeout).count()}}},
        {"sizes", nlohmann::json::array()},
        {"status", "running"},
    };
}

// The files and the table, each size added as soon as it is complete.
class Outputs {
public:
    Outputs(const SweepSettings &settings, std::ostream &out)
        : table_(out, table_columns(median_interval(static_cast<std::size_t>(settings.repeats)).coverage))
    {
        if (!settings.csv_path.empty()) {
            csv_ = std::make_unique<CsvWriter>(settings.csv_path, sweep_csv_header());
            files_.push_back(settings.csv_path);
        }
        if (!settings.json_path.empty()) {
            json_ = std::make_unique<JsonFile>(settings.json_path, document_header(settings));
            files_.push_back(settings.json_path);
        }
        table_.header();
    }

    void add(const SizeRecord &record)
    {
        table_.row(table_row(record));
        if (csv_) {
            csv_->row(to_csv_row(record));
        }
        if (json_) {
            json_->append("sizes", to_json(record));
        }
        ++completed_;
    }

    void finish(const std::string &status)
    {
        if (json_) {
            json_->set("status", status);
        }
    }

    // "; 3 completed sizes are in sweep.csv and sweep.json" or "" without files.
    std::string kept() const
    {
        if (files_.empty()) {
            return "";
        }
        std::string names = files_.front();
        if (files_.size() > 1) {
            names += " and " + files_.back();
        }
        return fmt::format("; {} completed size{} kept in {}", completed_, completed_ == 1 ? "" : "s", names);
    }

private:
    StreamTable table_;
    std::unique_ptr<CsvWriter> csv_;
    std::unique_ptr<JsonFile> json_;
    std::vector<std::string> files_;
    std::size_t completed_ = 0;
};

}  // namespace

int run_sweep(const SweepSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    std::unique_ptr<Outputs> outputs;
    try {
        outputs = std::make_unique<Outputs>(settings, out);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    const std::size_t repeats = static_cast<std::size_t>(std::max(settings.repeats, 1));
    Progress progress(err, settings.sizes.size() * repeats, is_terminal(2));
    std::size_t done = 0;
    std::vector<MeasuredRoundTrip> measured;  // the last two sizes measured: the next size's calibration
    bool any_failure = false;

    const auto job = [&](std::int64_t loop, std::int64_t size) {
        JobRequest request;
        request.argv = settings.launch.command(settings.latency, benchmark_args(loop, size, settings.skip));
        request.expected_size = size;
        request.timeout = settings.timeout;
        return run_job(request);
    };
    const auto interrupted = [&](std::int64_t size) {
        progress.clear();
        outputs->finish("interrupted");
        err << fmt::format("latency-sweep: interrupted at size {}{}\n", format_size(size), outputs->kept());
        return interrupt::exit_status;
    };
    const auto failed = [&](std::int64_t size, const JobResult &result) {
        progress.clear();
        outputs->finish("failed");
        err << "latency-sweep: " << result.message(fmt::format("size {}", format_size(size)));
        err << fmt::format("latency-sweep: stopped{}\n", outputs->kept());
        return 1;
    };

    // The order of the runs: interleaved (every size once per pass, `repeats` passes) spreads each size's runs over
    // the whole sweep, so a disturbance of a few seconds touches one run of many sizes instead of every run of a
    // few; sequential finishes each size before the next.
    // The passes between the first and the last take the sizes in a random order, so that a disturbance that
    // comes back every few seconds cannot meet the same sizes pass after pass. The first pass goes up the sizes
    // (each calibrates the next) and so does the last (the sizes complete, and are written, in order).
    const std::size_t count = settings.sizes.size();
    std::vector<std::pair<std::size_t, std::size_t>> schedule;  // (size index, run number)
    if (settings.sequential) {
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t r = 1; r <= repeats; ++r) {
                schedule.emplace_back(k, r);
            }
        }
    } else {
        std::mt19937 shuffle_with(settings.order_seed);
        std::vector<std::size_t> order(count);
        for (std::size_t r = 1; r <= repeats; ++r) {
            std::iota(order.begin(), order.end(), std::size_t{0});
            if (r > 1 && r < repeats) {
                std::shuffle(order.begin(), order.end(), shuffle_with);
            }
            for (std::size_t k : order) {
                schedule.emplace_back(k, r);
            }
        }
    }

    std::vector<SizeRecord> records(count);
    std::vector<bool> may_recalibrate(count, false);
    for (std::size_t k = 0; k < count; ++k) {
        records[k].label = settings.label;
        records[k].size = settings.sizes[k];
        records[k].skip = settings.skip;
        records[k].loop = settings.loop.value_or(0);
    }

    for (const auto &[k, r] : schedule) {
        SizeRecord &record = records[k];
        const std::int64_t size = record.size;
        if (record.loop == 0) {
            if (!measured.empty()) {
                // The first run tells whether the prediction was near (see below).
                record.loop = loop_for_window(predict_round_trip(measured, size), settings.window);
                may_recalibrate[k] = true;
            } else {
                progress.show(fmt::format("size {}/{} ({}), calibrating", k + 1, count, format_size(size)), done);
                const JobResult probe = job(calibration_loop, size);
                if (probe.status == JobStatus::interrupted) {
                    return interrupted(size);
                }
                if (!probe.ok() && !settings.keep_going) {
                    return failed(size, probe);
                }
                record.loop = probe.ok() ? loop_for_window(2.0 * probe.latency_us, settings.window)
                                         : loop_for_window(0.0, settings.window);
            }
        }

        JobResult result;
        for (;;) {
            progress.show(fmt::format("size {}/{} ({}), run {}/{}", k + 1, count, format_size(size), r, repeats), done);
            result = job(record.loop, size);
            if (!result.ok() || !may_recalibrate[k]) {
                break;
            }
            // A first run whose window misses the aim by far becomes the calibration, and the run is repeated.
            may_recalibrate[k] = false;
            const double window_us = 2.0 * result.latency_us * static_cast<double>(record.loop);
            const double aim_us = std::chrono::duration<double, std::micro>(settings.window).count();
            if (window_us * window_tolerance >= aim_us && window_us <= aim_us * window_tolerance) {
                break;
            }
            record.loop = loop_for_window(2.0 * result.latency_us, settings.window);
        }
        if (result.status == JobStatus::interrupted) {
            return interrupted(size);
        }
        if (!result.ok() && !settings.keep_going) {
            return failed(size, result);
        }
        ++done;
        record.runs.push_back({static_cast<int>(r), result});
        if (result.ok()) {
            record.latencies_us.push_back(result.latency_us);
            if (measured.empty() || measured.back().size != size) {
                measured.push_back({size, 2.0 * result.latency_us});
                if (measured.size() > 2) {
                    measured.erase(measured.begin());
                }
            }
        } else {
            any_failure = true;
            ++record.failures;
        }
        if (record.runs.size() == repeats) {
            record.summary = summarize(record.latencies_us);
            progress.clear();
            outputs->add(record);
        }
    }
    progress.clear();
    outputs->finish(any_failure ? "completed with failures" : "complete");
    return any_failure ? 1 : 0;
}

}  // namespace sweep
