#include "verbs/ab.hpp"

#include "base/units.hpp"
#include "benchmark/benchmark_job.hpp"
#include "export/ab_reporters.hpp"
#include "export/terminal.hpp"
#include "files/ab_record.hpp"
#include "files/context.hpp"
#include "files/replace_file.hpp"
#include "files/settings_json.hpp"
#include "launch/mpi_library.hpp"
#include "process/interrupt.hpp"
#include "runner/calibration.hpp"
#include "runner/job_loop.hpp"
#include "runner/program_checks.hpp"
#include "runner/schedule.hpp"
#include "stats/record_figures.hpp"
#include "stats/sequential.hpp"
#include "stats/verdict.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sweep {
namespace {

// A side's words and what its ranks load: the transport variables its words and this process set, and the MPI
// library as the probe beside this tool finds it under those words (another build through LD_LIBRARY_PATH shows).
nlohmann::json side_context(const AbSide &side)
{
    nlohmann::json context = {{"cores", side.cores}};
    record_lossless(context, "latency", side.latency);
    record_lossless(context, "environment", side.assignments);
    record_lossless(context, "launcher_environment", side.environment);
    record_lossless(context, "launcher", side.launch.words);
    record_lossless(context, "launcher_rank_words", side.launch.ranks);
    context["transport_variables"] = transport_variables(side.launch.all_words());
    record_mpi_library(
        context, probe_installed_mpi_library([&](const std::string &probe) { return side.launch.command(probe, {}); }));
    return context;
}

// The confidence of each size's verdict, over all its looks.
constexpr double look_confidence = 0.95;

LookPlan plan_of(const AbSettings &settings)
{
    return plan_looks(static_cast<std::size_t>(std::max(settings.repeats, 1)),
                      static_cast<std::size_t>(std::max(settings.max_repeats, settings.repeats)),
                      static_cast<std::size_t>(std::max(settings.look_step, 1)), look_confidence);
}

nlohmann::json looks_json(const LookPlan &plan)
{
    nlohmann::json looks = nlohmann::json::array();
    for (const Look &look : plan.looks) {
        looks.push_back({{"pairs", look.pairs},
                         {"budget", look.budget},
                         {"coverage", look.interval.coverage},
                         {"lower_rank", look.interval.lower_rank},
                         {"upper_rank", look.interval.upper_rank},
                         {"decides", look.can_decide()}});
    }
    return looks;
}

nlohmann::json ab_context(const AbSettings &settings, const LookPlan &plan,
                          std::chrono::system_clock::time_point started)
{
    std::vector<int> cores = settings.sides[base_side].cores;
    for (int core : settings.sides[new_side].cores) {
        if (std::find(cores.begin(), cores.end(), core) == cores.end()) {
            cores.push_back(core);
        }
    }
    nlohmann::json context =
        base_context({"latency-sweep", settings.launcher_version, cores, settings.csv_path, settings.markdown_path,
                      settings.repeats, settings.loop, settings.window, settings.timeout, settings.json_path});
    context["verb"] = "ab";
    context["started_utc"] = utc_timestamp_ms(started);
    context["base"] = side_context(settings.sides[base_side]);
    context["new"] = side_context(settings.sides[new_side]);
    context["looks"] = looks_json(plan);
    nlohmann::json &options = context["options"];
    options["sizes"] = settings.sizes;
    options["max_repeats"] = std::max(settings.max_repeats, settings.repeats);
    options["look_step"] = settings.look_step;
    options["confidence"] = look_confidence;
    options["skip"] = count_or_auto_json(settings.skip);
    options["threshold"] = settings.threshold;
    options["order"] = "pairs";
    options["order_seed"] = settings.order_seed;
    // The context line of the Markdown names one library: the base side's (the new side's is in the JSON).
    context["mpi_library"] = context["base"]["mpi_library"];
    return context;
}

// Times a size's loop may be set again from its first pairs.
constexpr int max_recalibrations = 3;

class AbVerb {
public:
    AbVerb(const AbSettings &settings, const LookPlan &plan, const std::array<RunEngine *, 2> &engines,
           Reporters<AbSizeRecord> &reporters, std::ostream &err)
        : settings_(settings), plan_(plan), engines_(engines), reporters_(reporters), err_(err),
          progress_(err, settings.sizes.size() * plan.first_pairs() * 2, is_terminal(2)),
          calibration_{SizeCalibration(settings.window), SizeCalibration(settings.window)},
          records_(settings.sizes.size()), decided_at_(settings.sizes.size(), 0),
          recalibrations_left_(settings.sizes.size(), 0), started_(std::chrono::steady_clock::now())
    {
        for (std::size_t k = 0; k < records_.size(); ++k) {
            records_[k].size = settings.sizes[k];
            records_[k].threshold = settings.threshold;
            records_[k].loop = settings.loop.value_or(0);
        }
        jobs_.set_resume({"ab", settings.json_path, settings.launcher_given});
    }

    // The first `repeats` passes take every size; each later pass the sizes still unclear after the passes before
    // it, until none is left. The pairs a resumed ab has are skipped: the passes, their orders and their coins are
    // those the uninterrupted ab had, because whether a size was still unclear before a pass depends only on its
    // pairs up to that pass.
    int run()
    {
        resume_earlier_pairs();
        // The files written whole, the resumed pairs in them, before the first run.
        reporters_.start();
        progress_.done_before(done_);
        PairOrder order(settings_.order_seed);
        for (int pass = 1;; ++pass) {
            std::vector<std::size_t> items;
            for (std::size_t k = 0; k < records_.size(); ++k) {
                const auto n = static_cast<std::size_t>(pass);
                const bool settled_before = decided_at_[k] != 0 && decided_at_[k] < n;
                if (n <= plan_.first_pairs() || (!settled_before && n <= plan_.last_pairs())) {
                    items.push_back(k);
                }
            }
            if (items.empty()) {
                break;
            }
            const std::vector<ScheduledPair> slots = order.pass(items, pass);
            if (static_cast<std::size_t>(pass) > plan_.first_pairs()) {
                planned_ += 2 * slots.size();
                progress_.set_total(std::max(planned_, done_));
            }
            bool measured = false;
            for (const ScheduledPair &slot : slots) {
                AbSizeRecord &record = records_[slot.item];
                if (static_cast<std::size_t>(slot.pass) <= record.pairs.size()) {
                    continue;  // measured before ab was resumed
                }
                measured = true;
                if (record.loop == 0) {
                    if (const int status = calibrate(slot.item); status >= 0) {
                        return status;
                    }
                }
                std::array<AbRun, 2> pair;
                if (const int status = measure(slot, pair); status >= 0) {
                    return status;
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
        say_written(reporters_.files(), err_);
        return counts.exit_status(settings_.fail_unclear);
    }

private:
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
    int calibrate(std::size_t k)
    {
        AbSizeRecord &record = records_[k];
        std::array<std::int64_t, 2> loops{};
        if (!calibration_[base_side].knows_nothing()) {
            for (int side : {base_side, new_side}) {
                loops[side] = calibration_[side].predicted_loop(record.size);
            }
            record.loop = std::min(loops[base_side], loops[new_side]);
            recalibrations_left_[k] = max_recalibrations;  // the first pair tells whether the prediction was near
            return -1;
        }
        for (int side : {base_side, new_side}) {
            show(k, fmt::format("calibrating {}", side_names[side]));
            const AbRun probe = job(side, first_size_loop, record.size,
                                    warmup_round_trips(record.size, first_size_loop, settings_.skip));
            if (const int status = failure_policy(record.size, probe); status >= 0) {
                return status;
            }
            loops[side] = calibration_[side].loop_for_latency(probe.result.latency_us);
        }
        record.loop = std::min(loops[base_side], loops[new_side]);
        return -1;
    }

    // One pair, the sides in the schedule's order; a size's first pair whose slower side misses the window by far
    // sets the size's loop again, and is measured again. A prediction far too low gives a run of a few round trips
    // whose figure the first, slower ones still weigh on, so the loop it sets can miss the window as well: up to
    // max_recalibrations times.
    int measure(const ScheduledPair &slot, std::array<AbRun, 2> &pair)
    {
        AbSizeRecord &record = records_[slot.item];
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
                if (const int status = failure_policy(record.size, run); status >= 0) {
                    return status;
                }
                pair[side] = std::move(run);
            }
            if (recalibrations_left_[slot.item] == 0 || !pair[base_side].result.ok() || !pair[new_side].result.ok()) {
                return -1;
            }
            const double slower = std::max(pair[base_side].result.latency_us, pair[new_side].result.latency_us);
            if (!misses_window(slower, record.loop, settings_.window)) {
                recalibrations_left_[slot.item] = 0;
                return -1;
            }
            --recalibrations_left_[slot.item];
            record.loop = std::min(calibration_[base_side].loop_for_latency(pair[base_side].result.latency_us),
                                   calibration_[new_side].loop_for_latency(pair[new_side].result.latency_us));
            done_ -= 2;
        }
    }

    // The failure policy (runner/job_loop.hpp): an interrupt ends `ab` (130), a failed run too (3). -1: go on.
    int failure_policy(std::int64_t size, const AbRun &run)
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
    // is the last look, the final word; between looks, the pairs so far at the interval of the look before.
    void judge(std::size_t k)
    {
        AbSizeRecord &record = records_[k];
        const std::size_t n = record.pairs.size();
        const Look *latest = plan_.latest(n);
        const Look *shown = latest != nullptr ? latest : &plan_.looks.front();
        summarize(record, 1.0 - shown->budget);
        // Judged after every pair, a size's earlier looks showed no verdict (it would be complete, and get no more
        // pairs): the look at these pairs, if any, is the one to take.
        const SequentialVerdict verdict = judge_latest_look(plan_, record.pairs, record.threshold);
        if (!verdict.complete) {
            return;
        }
        record.comparison = verdict.comparison;
        record.complete = true;
        if (verdict.comparison.verdict != Change::unclear) {
            decided_at_[k] = verdict.pairs_used;
        } else if (verdict.comparison.coverage >= 1.0 - plan_.looks.back().budget) {
            record.comparison.reason += fmt::format(" after {} pairs, the most --max-repeats allows", n);
        }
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
                judge(k);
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
        const std::size_t first = plan_.first_pairs();
        const std::size_t last = plan_.last_pairs();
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
            open += decided_at_[k] == 0 && records_[k].pairs.size() < last ? 1 : 0;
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
    const LookPlan &plan_;
    std::array<RunEngine *, 2> engines_;
    Reporters<AbSizeRecord> &reporters_;
    std::ostream &err_;
    Progress progress_;
    std::array<SizeCalibration, 2> calibration_;
    JobLoop jobs_{settings_.timeout, false, ab_run_failed, err_};
    std::vector<AbSizeRecord> records_;
    std::vector<std::size_t> decided_at_;  // the pairs at the look that decided each size; 0: none yet
    std::vector<int> recalibrations_left_;
    std::chrono::steady_clock::time_point started_;
    std::size_t done_ = 0;
    std::size_t planned_ = settings_.sizes.size() * plan_.first_pairs() * 2;  // runs foreseen
};

}  // namespace

int measure_ab(const AbSettings &settings, const std::array<RunEngine *, 2> &engines,
               Reporters<AbSizeRecord> &reporters, std::ostream &err)
{
    try {
        const LookPlan plan = plan_of(settings);
        return AbVerb(settings, plan, engines, reporters, err).run();
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ab_bad_input;
    }
}

int run_ab(AbSettings settings, std::ostream &out, std::ostream &err)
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
        return ab_bad_input;
    }
    try {
        const LookPlan plan = plan_of(settings);
        const nlohmann::json context = ab_context(settings, plan, std::chrono::system_clock::now());
        Reporters<AbSizeRecord> reporters =
            reporter_set<AbSizeRecord>(ab_table_reporter(out), {{settings.csv_path, ab_csv_reporter},
                                                                {settings.json_path, ab_json_reporter},
                                                                {settings.markdown_path, ab_markdown_reporter}});
        reporters.begin(context);
        LaunchEngine base(settings.sides[base_side].launch, settings.sides[base_side].latency,
                          settings.sides[base_side].environment);
        LaunchEngine now(settings.sides[new_side].launch, settings.sides[new_side].latency,
                         settings.sides[new_side].environment);
        return measure_ab(settings, {&base, &now}, reporters, err);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ab_bad_input;
    }
}

}  // namespace sweep
