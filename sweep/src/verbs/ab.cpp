#include "verbs/ab.hpp"

#include "base/units.hpp"
#include "benchmark/benchmark_job.hpp"
#include "export/ab_reporters.hpp"
#include "export/terminal.hpp"
#include "files/ab_record.hpp"
#include "files/context.hpp"
#include "files/replace_file.hpp"
#include "files/settings_json.hpp"
#include "process/interrupt.hpp"
#include "runner/calibration.hpp"
#include "runner/job_loop.hpp"
#include "runner/program_checks.hpp"
#include "runner/schedule.hpp"
#include "runner/sweep_job_engine.hpp"
#include "stats/error_spending.hpp"
#include "stats/record_figures.hpp"
#include "stats/undecided.hpp"
#include "stats/verdict.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace sweep {
namespace {

// The interval a size's figures are shown with between its looks (they carry no verdict until a look).
constexpr double between_looks_confidence = 0.99;

// Times a size's loop may be set again from its first pairs.
constexpr int max_recalibrations = 3;

class AbVerb {
public:
    AbVerb(const AbSettings &settings, const SpendingBound &bound, const std::array<RunEngine *, 2> &engines,
           Reporters<AbSizeRecord> &reporters, std::ostream &out, std::ostream &err)
        : settings_(settings), bound_(bound), engines_(engines), reporters_(reporters), out_(out), err_(err),
          progress_(err, settings.sizes.size() * bound.first_pairs * 2, is_terminal(2)),
          calibration_{SizeCalibration(settings.window), SizeCalibration(settings.window)},
          records_(settings.sizes.size()), budgets_(settings.sizes.size(), ErrorSpending(look_confidence)),
          pair_seconds_(settings.sizes.size(), 0.0), recalibrations_left_(settings.sizes.size(), 0),
          started_(std::chrono::steady_clock::now())
    {
        for (std::size_t k = 0; k < records_.size(); ++k) {
            records_[k].size = settings.sizes[k];
            records_[k].threshold = settings.threshold;
            records_[k].loop = settings.loop.value_or(0);
        }
        jobs_.set_resume({"ab", settings.json_path, settings.launcher_given});
    }

    // Each pass takes the sizes not yet complete: every size up to the first look at `repeats` pairs, then the
    // sizes still unclear, until none is left. A pass is the sizes' last when it gives them the most pairs, or
    // when a further pass as long would end past the time budget (its length foreseen from each size's pairs so
    // far; from 6 pairs, before the first look too): its looks may spend all the error left
    // (stats/error_spending.hpp). The pairs a resumed ab has are skipped: the passes, their
    // orders and their coins are those the uninterrupted ab had, because whether a size was still unclear before a pass
    // depends only on its pairs up to that pass.
    ExitStatus run()
    {
        resume_earlier_pairs();
        // The files written whole, the resumed pairs in them, before the first run.
        reporters_.start();
        progress_.done_before(done_);
        PairOrder order(settings_.order_seed);
        for (int pass = 1;; ++pass) {
            std::vector<std::size_t> items;
            const auto n = static_cast<std::size_t>(pass);
            for (std::size_t k = 0; k < records_.size(); ++k) {
                if (!records_[k].complete && n <= std::max(bound_.max_pairs, bound_.first_pairs)) {
                    items.push_back(k);
                }
            }
            if (items.empty()) {
                break;
            }
            pass_s_ = foreseen_pass_s(items);
            last_pass_ = bound_.last_pass(n, elapsed_s(), pass_s_);
            const std::vector<ScheduledPair> slots = order.pass(items, pass);
            if (n > bound_.first_pairs) {
                planned_ += 2 * slots.size();
                progress_.set_total(std::max(planned_, done_));
            }
            bool measured = false;
            for (const ScheduledPair &slot : slots) {
                AbSizeRecord &record = records_[slot.item];
                if (static_cast<std::size_t>(slot.pass) <= record.pairs.size()) {
                    continue;  // measured before ab was resumed
                }
                if (!measured && renew_at_next_pass_) {
                    renew_engines(pass);
                }
                measured = true;
                renew_at_next_pass_ = true;
                if (record.loop == 0) {
                    if (const auto status = calibrate(slot.item)) {
                        return *status;
                    }
                }
                std::array<AbRun, 2> pair;
                if (const auto status = measure(slot, pair)) {
                    return *status;
                }
                keep(slot, pair);
            }
            if (measured) {
                log_pass(static_cast<std::size_t>(pass), items.size());
            }
        }
        progress_.clear();
        reporters_.finish("complete");
        jobs_.say_ended_after_result();
        VerdictCounts counts;
        for (const AbSizeRecord &record : records_) {
            counts.add(record.comparison.verdict);
        }
        if (counts.unclear > 0) {
            out_ << why_undecided(records_, machine_state(), ended_by_time()) << '\n';
        }
        say_written(reporters_.files(), err_);
        return counts.exit_status(settings_.fail_unclear);
    }

private:
    // Each pass after the first this ab measures meets both sides' engines drawn anew, in the order of a coin of
    // its own: a job standing for the whole ab would carry what belongs to its processes (a few percent at some
    // sizes, for as long as the job lives) into every pair of a size, where one binary against itself would read
    // as a change; drawn anew each pass, a size's pairs each meet other jobs, one pair a draw.
    void renew_engines(int pass)
    {
        std::mt19937 coin(settings_.order_seed ^ (0x9e3779b9u * static_cast<std::uint32_t>(pass)));
        const int first = (coin() & 1u) != 0 ? new_side : base_side;
        engines_[first]->renew();
        engines_[1 - first]->renew();
    }

    AbRun job(int side, std::int64_t loop, std::int64_t size, std::int64_t skip)
    {
        AbRun run;
        run.side = side;
        run.loop = loop;
        run.started_utc = utc_timestamp_ms(std::chrono::system_clock::now());
        run.started_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        run.result = jobs_.judged(engines_[side]->measure({loop, size, skip}, jobs_.limit(loop, size)), loop, size);
        return run;
    }

    // --loop auto: one loop for both sides of a size, the smaller of the two sides' (so that neither side's window
    // runs past the aim): predicted from the sizes measured, or from a short run of each side when none is.
    std::optional<ExitStatus> calibrate(std::size_t k)
    {
        AbSizeRecord &record = records_[k];
        std::array<std::int64_t, 2> loops{};
        if (!calibration_[base_side].knows_nothing()) {
            for (int side : {base_side, new_side}) {
                loops[side] = calibration_[side].predicted_loop(record.size);
            }
            record.loop = std::min(loops[base_side], loops[new_side]);
            recalibrations_left_[k] = max_recalibrations;  // the first pair tells whether the prediction was near
            return std::nullopt;
        }
        for (int side : {base_side, new_side}) {
            show(k, fmt::format("calibrating {}", side_names[side]));
            const AbRun probe = job(side, first_size_loop, record.size,
                                    warmup_round_trips(record.size, first_size_loop, settings_.skip));
            if (const auto status = failure_policy(record.size, probe)) {
                return status;
            }
            loops[side] = calibration_[side].loop_for_latency(probe.result.latency_us);
        }
        record.loop = std::min(loops[base_side], loops[new_side]);
        return std::nullopt;
    }

    // One pair, the sides in the schedule's order; a size's first pair whose slower side misses the window by far
    // sets the size's loop again, and is measured again. A prediction far too low gives a run of a few round trips
    // whose figure the first, slower ones still weigh on, so the loop it sets can miss the window as well: up to
    // max_recalibrations times.
    std::optional<ExitStatus> measure(const ScheduledPair &slot, std::array<AbRun, 2> &pair)
    {
        AbSizeRecord &record = records_[slot.item];
        const double started = elapsed_s();
        for (;;) {
            const int first = slot.new_first ? new_side : base_side;
            record.skip = warmup_round_trips(record.size, record.loop, settings_.skip);
            for (int position = 1; position <= 2; ++position) {
                const int side = position == 1 ? first : 1 - first;
                show(slot.item, fmt::format("pass {}, {}", slot.pass, side_names[side]));
                AbRun run = job(side, record.loop, record.size, record.skip);
                run.pass = slot.pass;
                run.position = position;
                ++done_;
                if (const auto status = failure_policy(record.size, run)) {
                    return status;
                }
                pair[side] = std::move(run);
            }
            if (recalibrations_left_[slot.item] == 0 || !pair[base_side].result.ok() || !pair[new_side].result.ok()) {
                pair_seconds_[slot.item] += elapsed_s() - started;
                return std::nullopt;
            }
            const double slower = std::max(pair[base_side].result.latency_us, pair[new_side].result.latency_us);
            if (!misses_window(slower, record.loop, settings_.window)) {
                recalibrations_left_[slot.item] = 0;
                pair_seconds_[slot.item] += elapsed_s() - started;
                return std::nullopt;
            }
            --recalibrations_left_[slot.item];
            record.loop = std::min(calibration_[base_side].loop_for_latency(pair[base_side].result.latency_us),
                                   calibration_[new_side].loop_for_latency(pair[new_side].result.latency_us));
            done_ -= 2;
        }
    }

    // The failure policy (runner/job_loop.hpp): an interrupt ends `ab` (130), a failed run too (3). nullopt: go on.
    std::optional<ExitStatus> failure_policy(std::int64_t size, const AbRun &run)
    {
        const std::string where = fmt::format("size {}", format_size(size));
        return jobs_.policy(
            run.result, {fmt::format("{}, {} side", where, side_names[run.side]), " at " + where, "; no verdict"},
            [&](const std::string &status) {
                progress_.clear();
                reporters_.finish(status);
            },
            [&] { return kept(); });
    }

    void keep(const ScheduledPair &slot, std::array<AbRun, 2> &pair)
    {
        AbSizeRecord &record = records_[slot.item];
        const int first = pair[base_side].position == 1 ? base_side : new_side;
        record.runs.push_back(pair[first]);
        record.runs.push_back(pair[1 - first]);
        record.pairs.push_back({pair[base_side].result.latency_us, pair[new_side].result.latency_us});
        if (slot.pass == 1) {  // later passes find every loop set
            for (int side : {base_side, new_side}) {
                calibration_[side].learn(record.size, pair[side].result.latency_us);
            }
        }
        judge(slot.item);
        progress_.clear();
        reporters_.add(record);
    }

    // The size's comparison after its latest pair: at a look, the look's interval and, when it shows a verdict or
    // is the last look, the final word; between looks, the pairs so far at a strict interval (99%), with no word
    // of its own. A look's share of the bound comes from the time its pair's later run started, so that a resumed
    // ab takes its earlier looks again as they were; a pass's being the last, from the time foreseen when it began
    // (`replayed`: the resumed pairs', which only the most pairs makes last).
    void judge(std::size_t k, bool replayed = false)
    {
        AbSizeRecord &record = records_[k];
        const std::size_t n = record.pairs.size();
        summarize(record, between_looks_confidence);
        const bool last = replayed ? n >= bound_.max_pairs : last_pass_;
        if (!bound_.looks_at(n, last)) {
            return;
        }
        const double at_s = record.runs.empty() ? elapsed_s() : record.runs.back().started_s;
        const SequentialVerdict verdict =
            judge_spending_look(budgets_[k], record.pairs, record.threshold, bound_.used(n, at_s), last);
        record.comparison = verdict.comparison;
        if (!verdict.complete) {
            return;
        }
        record.complete = true;
        if (verdict.comparison.verdict == Change::unclear && verdict.comparison.coverage >= look_confidence) {
            record.comparison.reason +=
                n >= bound_.max_pairs
                    ? fmt::format(" after {} pairs, the most --max-repeats allows", n)
                    : fmt::format(" after {} pairs, all that --time-budget {:g} s allows", n, bound_.budget_s);
        }
    }

    // A pass's length foreseen: each size's pairs so far at their mean length, a size without one at the mean of
    // every pair.
    double foreseen_pass_s(const std::vector<std::size_t> &items) const
    {
        double all_s = 0.0;
        std::size_t all_pairs = 0;
        for (std::size_t k = 0; k < records_.size(); ++k) {
            all_s += pair_seconds_[k];
            all_pairs += records_[k].pairs.size();
        }
        const double mean_s = all_pairs == 0 ? 0.0 : all_s / static_cast<double>(all_pairs);
        double pass_s = 0.0;
        for (std::size_t k : items) {
            const std::size_t pairs = records_[k].pairs.size();
            pass_s += pairs == 0 || pair_seconds_[k] <= 0.0 ? mean_s : pair_seconds_[k] / static_cast<double>(pairs);
        }
        return pass_s;
    }

    // The time budget, not --max-repeats, ended a size left unclear.
    bool ended_by_time() const
    {
        return std::any_of(records_.begin(), records_.end(), [&](const AbSizeRecord &record) {
            return record.comparison.verdict == Change::unclear && record.pairs.size() < bound_.max_pairs;
        });
    }

    static MachineState machine_state()
    {
        MachineState state;
        const nlohmann::json load = load_average();
        if (load.is_array() && !load.empty() && load[0].is_number()) {
            state.load_1min = load[0].get<double>();
        }
        state.cpus = static_cast<int>(std::thread::hardware_concurrency());
        return state;
    }

    double elapsed_s() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // The pairs of a resumed ab: kept as measured, judged at their looks as they would have been, and handed to the
    // reporters first, so that the files hold them again.
    void resume_earlier_pairs()
    {
        for (std::size_t k = 0; k < records_.size() && k < settings_.earlier.size(); ++k) {
            const AbSizeRecord &earlier = settings_.earlier[k];
            if (earlier.pairs.empty()) {
                continue;
            }
            AbSizeRecord &record = records_[k];
            // The time goes on from the resumed runs' latest start: the budget counts the measuring, not the pause.
            for (const AbRun &run : earlier.runs) {
                started_ = std::min(started_, std::chrono::steady_clock::now() -
                                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(run.started_s)));
            }
            record.loop = earlier.loop;
            record.skip = earlier.skip;
            record.runs.clear();
            record.pairs.clear();
            for (std::size_t i = 0; i < earlier.pairs.size(); ++i) {
                record.runs.push_back(earlier.runs[2 * i]);
                record.runs.push_back(earlier.runs[2 * i + 1]);
                record.pairs.push_back(earlier.pairs[i]);
                if (i == 0) {
                    calibration_[base_side].learn(record.size, earlier.pairs[i].base);
                    calibration_[new_side].learn(record.size, earlier.pairs[i].now);
                }
                done_ += 2;
                judge(k, true);
                if (record.complete) {
                    break;
                }
            }
            reporters_.add(record);
        }
    }

    // Without a terminal, a line per pass. Within the planned passes: the runs left and their time, and what the
    // further passes unclear sizes may take would add ("pass 1/9 done: ...; about 1 min 03 s left, up to 2 min 40 s
    // with every further pass"); at their end and beyond: the further passes still possible, and their time at
    // most ("pass 12 (3 sizes) done: 492 runs; elapsed 1 min 40 s, up to 9 more passes for 2 sizes still unclear,
    // about 40 s").
    void log_pass(std::size_t pass, std::size_t sizes)
    {
        const std::size_t first = bound_.first_pairs;
        // The most pairs a size may still reach: --max-repeats, or fewer when the passes as long as this one that
        // fit in the time left end before them.
        std::size_t last = std::max(bound_.max_pairs, first);
        // Before the first pass's end no pass is foreseen: that pass's own time is the guess.
        const double pass_s =
            pass_s_ > 0.0 ? pass_s_ : elapsed_s() / static_cast<double>(std::max<std::size_t>(pass, 1));
        if (bound_.budget_s > 0.0 && pass_s > 0.0) {
            const double fit = std::max(std::floor((bound_.budget_s - elapsed_s()) / pass_s), 0.0);
            last = std::min<double>(last, std::max<double>(static_cast<double>(first), pass + fit));
        }
        if (last_pass_) {
            last = std::min(last, std::max(pass, first));
        }
        if (pass < first) {
            const std::size_t further = 2 * records_.size() * (last - first);
            progress_.log(fmt::format("pass {}/{} done", pass, first), done_,
                          further == 0 ? ""
                                       : fmt::format(", up to {} with every further pass",
                                                     progress_.time_for(planned_ - done_ + further, done_)));
            return;
        }
        std::size_t open = 0;  // the sizes a further pass would take
        for (std::size_t k = 0; k < records_.size(); ++k) {
            open += !records_[k].complete && records_[k].pairs.size() < last ? 1 : 0;
        }
        const std::size_t more = pass < last && open > 0 ? last - pass : 0;
        const std::string bound = more == 0 ? "no further pass"
                                            : fmt::format("up to {} more pass{} for {} size{} still unclear, about {}",
                                                          more, more == 1 ? "" : "es", open, open == 1 ? "" : "s",
                                                          progress_.time_for(2 * open * more, done_));
        if (pass == first) {
            progress_.log(fmt::format("pass {}/{} done", pass, first), done_, more == 0 ? "" : "; then " + bound);
        } else {
            progress_.log_beyond_plan(fmt::format("pass {} ({} size{}) done", pass, sizes, sizes == 1 ? "" : "s"),
                                      done_, bound);
        }
    }

    void show(std::size_t k, const std::string &what)
    {
        progress_.show(fmt::format("size {}/{} ({}), {}", k + 1, records_.size(), format_size(records_[k].size), what),
                       done_);
    }

    // "; 14 pairs (2 sizes complete) kept in ab.csv, ab.json and ab.md", or "" without files on disk.
    std::string kept() const
    {
        std::size_t pairs = 0;
        std::size_t complete = 0;
        for (const AbSizeRecord &record : records_) {
            pairs += record.pairs.size();
            complete += record.complete ? 1 : 0;
        }
        return kept_note(fmt::format("{} pair{} ({} size{} complete)", pairs, pairs == 1 ? "" : "s", complete,
                                     complete == 1 ? "" : "s"),
                         reporters_.files());
    }

    const AbSettings &settings_;
    const SpendingBound &bound_;
    std::array<RunEngine *, 2> engines_;
    Reporters<AbSizeRecord> &reporters_;
    std::ostream &out_;
    std::ostream &err_;
    Progress progress_;
    std::array<SizeCalibration, 2> calibration_;
    JobLoop jobs_{settings_.timeout, false, ExitStatus::ab_run_failed, err_};
    std::vector<AbSizeRecord> records_;
    std::vector<ErrorSpending> budgets_;  // each size's error spent over its looks
    std::vector<double> pair_seconds_;    // each size's pairs' time, to foresee a pass
    double pass_s_ = 0.0;                 // the current pass's time foreseen
    bool last_pass_ = false;              // the current pass is the last: its looks may spend all that is left
    std::vector<int> recalibrations_left_;
    bool renew_at_next_pass_ = false;  // a pass measured: the next one draws the engines anew
    std::chrono::steady_clock::time_point started_;
    std::size_t done_ = 0;
    std::size_t planned_ = settings_.sizes.size() * bound_.first_pairs * 2;  // runs foreseen
};

}  // namespace

ExitStatus measure_ab(const AbSettings &settings, const std::array<RunEngine *, 2> &engines,
                      Reporters<AbSizeRecord> &reporters, std::ostream &out, std::ostream &err)
{
    try {
        return AbVerb(settings, bound_of(settings), engines, reporters, out, err).run();
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
}

ExitStatus run_ab(AbSettings settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    if (const auto refused = ab_program_refusal(settings, err)) {
        return *refused;
    }
    if (settings.resumed) {
        std::size_t have = 0;
        for (const AbSizeRecord &record : settings.earlier) {
            have += record.pairs.size();
        }
        err << fmt::format("latency-sweep: resuming {}: {} pairs measured\n", settings.json_path, have);
    }
    // Held to the end: no other instance writes these files meanwhile.
    const auto locks = lock_outputs(
        {{"--csv", settings.csv_path}, {"--json", settings.json_path}, {"--markdown", settings.markdown_path}}, err);
    if (!locks) {
        return ExitStatus::refused;
    }
    try {
        const SpendingBound bound = bound_of(settings);
        const nlohmann::json context = ab_context(settings, bound, std::chrono::system_clock::now());
        Reporters<AbSizeRecord> reporters =
            reporter_set<AbSizeRecord>(ab_table_reporter(out), {{settings.csv_path, ab_csv_reporter},
                                                                {settings.json_path, ab_json_reporter},
                                                                {settings.markdown_path, ab_markdown_reporter}});
        reporters.begin(context);
        if (settings.one_job) {
            // Each side's job under its own words, both standing before the first pair: while one side measures,
            // the other's ranks wait (rank 0 reading its input, rank 1 in a sleeping poll). Ended, bounded, as
            // they go out of scope.
            const AbSide &base_words = settings.sides[base_side];
            const AbSide &new_words = settings.sides[new_side];
            SizesJob base(base_words.launch.command(settings.sizes_program, {}), base_words.environment);
            SizesJob now(new_words.launch.command(settings.sizes_program, {}), new_words.environment);
            base.start();
            now.start();
            return measure_ab(settings, {&base, &now}, reporters, out, err);
        }
        LaunchEngine base(settings.sides[base_side].launch, settings.sides[base_side].latency,
                          settings.sides[base_side].environment);
        LaunchEngine now(settings.sides[new_side].launch, settings.sides[new_side].latency,
                         settings.sides[new_side].environment);
        return measure_ab(settings, {&base, &now}, reporters, out, err);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
}

}  // namespace sweep
