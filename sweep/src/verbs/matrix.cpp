#include "verbs/matrix.hpp"

#include "base/version.hpp"
#include "benchmark/benchmark_job.hpp"
#include "export/matrix_reporters.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "files/input_error.hpp"
#include "files/replace_file.hpp"
#include "launch/mpi_library.hpp"
#include "launch/placement_probe.hpp"
#include "plot/heatmap.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/calibration.hpp"
#include "runner/job_loop.hpp"
#include "runner/matrix_job_engine.hpp"
#include "runner/rankfile.hpp"
#include "runner/schedule.hpp"
#include "stats/outliers.hpp"
#include "stats/verdict.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace sweep {
namespace {

std::string noun(NodeKind kind)
{
    return kind == NodeKind::core ? "core" : "host";
}

// The CSV the matrix writes: --csv, else the CSV it resumes (a resumed JSON, which is also the JSON written, is none).
std::string csv_file(const MatrixSettings &settings)
{
    return settings.csv_path.empty() && settings.resume_path != settings.json_path ? settings.resume_path
                                                                                   : settings.csv_path;
}

std::string pair_name(NodeKind kind, const PairRecord &pair)
{
    return fmt::format("{}s {} and {}", noun(kind), pair.a, pair.b);
}

// Every pair of the matrix, with the runs the resumed file already has for it (those of this matrix's nodes; a
// pair listed the other way round counts as the same pair). The file's runs must have been measured as this matrix
// measures (size, skip, --loop; with --loop auto the file's loop is kept), and no pair may have more runs than
// --repeats: std::invalid_argument otherwise, naming the difference. `loop` gets the file's loop.
std::vector<PairRecord> matrix_pairs(const MatrixSettings &settings, std::int64_t &loop, std::ostream &err)
{
    std::vector<PairRecord> pairs;
    for (const auto &[a, b] : unordered_pairs(settings.nodes)) {
        pairs.push_back(PairRecord{a, b, settings.size, {}});
    }
    if (settings.resume_path.empty()) {
        return pairs;
    }
    // A resumed file that is not there yet starts the matrix in it, so one command can be run until it is done.
    if (!std::filesystem::exists(settings.resume_path)) {
        err << fmt::format("latency-sweep: {} is not there yet: a new matrix starts in it\n", settings.resume_path);
        return pairs;
    }
    const std::string &file = settings.resume_path;
    std::size_t loop_line = 0;
    for (const PairRecord &earlier : read_matrix_runs(file)) {
        const PairRun &first = earlier.runs.front();
        const auto differs = [&](const std::string &what, const std::string &was, const std::string &now) {
            return InputError(file, first.line,
                              fmt::format("measured with {} {}, but this matrix has {} {}: resume it with the same "
                                          "settings, or start a new file",
                                          what, was, what, now));
        };
        if (earlier.size != settings.size) {
            throw differs("--sizes", std::to_string(earlier.size), std::to_string(settings.size));
        }
        for (const PairRun &run : earlier.runs) {
            if (run.skip != settings.skip) {
                throw InputError(file, run.line,
                                 fmt::format("measured with a skip of {}, but this matrix has {}: resume it with the "
                                             "same settings, or start a new file",
                                             run.skip, settings.skip));
            }
            if (settings.loop && run.loop != *settings.loop) {
                throw InputError(file, run.line,
                                 fmt::format("measured with --loop {}, but this matrix has --loop {}: resume it with "
                                             "the same settings, or start a new file",
                                             run.loop, *settings.loop));
            }
            if (!settings.loop && loop != 0 && run.loop != loop) {
                throw InputError(file, run.line,
                                 fmt::format("measured with --loop {}, where line {} has {}: one matrix measures every "
                                             "pair alike",
                                             run.loop, loop_line, loop));
            }
            if (loop == 0) {
                loop_line = run.line;
            }
            loop = run.loop;
        }
        if (static_cast<int>(earlier.runs.size()) > settings.repeats) {
            throw InputError(file, earlier.runs[static_cast<std::size_t>(settings.repeats)].line,
                             fmt::format("pair {},{} has {} runs, beyond --repeats {}", earlier.a, earlier.b,
                                         earlier.runs.size(), settings.repeats));
        }
        for (PairRecord &pair : pairs) {
            if ((pair.a == earlier.a && pair.b == earlier.b) || (pair.a == earlier.b && pair.b == earlier.a)) {
                pair.runs = earlier.runs;
            }
        }
    }
    return pairs;
}

nlohmann::json matrix_context(const MatrixSettings &settings, const std::string &launcher_version,
                              const MpiLibrary &library)
{
    std::vector<int> cores;
    if (settings.kind == NodeKind::core) {
        for (const std::string &node : settings.nodes) {
            cores.push_back(std::stoi(node));
        }
    }
    nlohmann::json context =
        base_context({"latency-sweep matrix", launcher_version, cores, csv_file(settings), settings.markdown_path,
                      settings.repeats, settings.loop, settings.window, settings.timeout});
    context["transport_variables"] = transport_variables(settings.launcher);
    context["launcher"] = settings.launcher;
    nlohmann::json &options = context["options"];
    options["kind"] = noun(settings.kind);
    options["nodes"] = settings.nodes;
    options["size"] = settings.size;
    options["skip"] = settings.skip;
    options["threshold"] = settings.threshold;
    options["latency"] = settings.latency;
    options["resume"] = settings.resume_path;
    options["sequential"] = settings.sequential;
    options["concurrent"] = settings.concurrent;
    options["exclude"] = settings.exclude;
    nlohmann::json &files = context["files"];
    files["json"] = settings.json_path;
    files["heatmap"] = settings.heatmap_path;
    files["summary"] = settings.summary_path;
    record_mpi_library(context, library);
    if (settings.kind == NodeKind::core) {
        context["rank_cores"] = cores;
    }
    return context;
}

// A matrix expected to take longer than this is announced with a warning.
constexpr std::chrono::minutes long_matrix{3};

// What the measuring ended with.
enum class Ending { done, failed, interrupted };

// What a pair's job of a round tells the matrix, as it happens: its placement check, then each run, then that it
// has finished.
struct RoundEvent {
    enum class Kind { placed, unplaced, run, finished } kind = Kind::finished;
    std::size_t item = 0;
    std::string problem;                       // why the pair cannot be placed (unplaced)
    std::chrono::duration<double> checked{0};  // the placement check's time (placed)
    JobResult result;                          // run
};

// The events of a round's jobs, handed from the threads that wait for the jobs to the one that reports them.
class RoundEvents {
public:
    void post(RoundEvent event)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // The next event. Every job's wait is bounded by its limit (and Ctrl-C), so each thread finishes.
    RoundEvent next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !events_.empty(); });
        RoundEvent event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<RoundEvent> events_;
};

std::string counted(std::size_t n, const std::string &thing)
{
    return fmt::format("{} {}{}", n, thing, n == 1 ? "" : "s");
}

class MatrixVerb {
public:
    MatrixVerb(const MatrixSettings &settings, LauncherFamily family, Reporter<MatrixRecord> &reporters, JobLoop &jobs,
               std::ostream &err)
        : settings_(settings), family_(family), reporters_(reporters), jobs_(jobs), err_(err)
    {
        for (std::size_t slot = 0; slot < std::max<std::size_t>(settings.concurrent, 1); ++slot) {
            rankfiles_.push_back(std::make_unique<Rankfile>());
        }
    }

    // The loop of a resumed file's runs, which the runs measured now keep to (--loop auto).
    void use_loop(std::int64_t loop) { loop_ = loop; }

    // The MPI library, from latency-mpi-version placed as `pair`'s ranks would be.
    MpiLibrary probe_library(const PairRecord &pair) const
    {
        return probe_installed_mpi_library([&](const std::string &probe) {
            std::vector<std::string> argv = pair_job(pair, 0).words;
            argv.push_back(probe);
            return argv;
        });
    }

    // Runs the rounds over `pairs`, checking each pair's placement before its first run here; a pair that cannot
    // be placed gets no run and is reported unplaced. A run that fails ends the matrix when its round is over.
    Ending measure(std::vector<PairRecord> &pairs, const std::vector<MatrixRound> &rounds)
    {
        checked_.assign(pairs.size(), 0);
        placed_.assign(pairs.size(), 0);
        plan_ = Plan{};
        std::vector<char> seen(pairs.size(), 0);
        for (const MatrixRound &round : rounds) {
            bool checks_here = false;
            for (const ScheduledRun &slot : round.runs) {
                ++plan_.runs;
                if (!seen[slot.item]) {
                    seen[slot.item] = 1;
                    ++plan_.checks;
                    checks_here = true;
                }
            }
            plan_.check_rounds += checks_here ? 1 : 0;
        }
        plan_.pairs = pairs.size();
        plan_.rounds = rounds.size();
        Progress progress(err_, plan_.rounds + plan_.check_rounds, is_terminal(2));
        progress_ = &progress;
        Ending ending = Ending::done;
        for (std::size_t r = 0; r < rounds.size() && ending == Ending::done; ++r) {
            ending = measure_round(pairs, rounds[r], r);
        }
        progress.clear();
        progress_ = nullptr;
        return ending;
    }

private:
    bool concurrent() const { return settings_.concurrent > 1; }

    static std::vector<std::size_t> items_of(const MatrixRound &round)
    {
        std::vector<std::size_t> items;
        for (const ScheduledRun &slot : round.runs) {
            if (std::find(items.begin(), items.end(), slot.item) == items.end()) {
                items.push_back(slot.item);
            }
        }
        return items;
    }

    Ending measure_round(std::vector<PairRecord> &pairs, const MatrixRound &round, std::size_t index)
    {
        const std::vector<std::size_t> items = items_of(round);
        const PairRecord &first = pairs[items.front()];
        const std::string where =
            concurrent() ? fmt::format("round {}/{}: {}", index + 1, plan_.rounds, counted(items.size(), "pair"))
                         : fmt::format("run {}/{}: {} {} and {}", index + 1, plan_.rounds, noun(settings_.kind),
                                       first.a, first.b);
        if (loop_ == 0 && settings_.loop) {
            loop_ = *settings_.loop;
        }
        // --loop auto: a short trial run on the first pair that can be placed sets the loop for every pair, so that
        // all pairs are measured alike; it runs alone, before that pair's round.
        for (std::size_t item : items) {
            if (loop_ != 0) {
                break;
            }
            if (const Ending calibrated = calibrate(pairs, round, item, where); calibrated != Ending::done) {
                return calibrated;
            }
        }
        const auto started = std::chrono::steady_clock::now();
        const Ending ending = run_round(pairs, round, items, where);
        if (ending == Ending::done && concurrent() && !progress_->enabled()) {
            err_ << fmt::format("latency-sweep: round {}/{} done (pass {}): {} in {:.2f} s\n", index + 1, plan_.rounds,
                                round.pass, counted(items.size(), "pair"),
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        return ending;
    }

    // Before the first round: the placement check of `item` alone and, when it is placed, the trial run.
    Ending calibrate(std::vector<PairRecord> &pairs, const MatrixRound &round, std::size_t item,
                     const std::string &where)
    {
        const PairJob job = pair_job(pairs[item], 0);
        if (!checked_[item]) {
            progress_->show(where + ", placement", step_);
            checked_[item] = 1;
            RoundEvent checked = check(job, item, jobs_.launch_limit());
            if (interrupt::requested()) {
                return Ending::interrupted;
            }
            handle(std::move(checked), pairs, round);
        }
        if (!placed_[item]) {
            return Ending::done;
        }
        progress_->show(where + ", calibration", step_);
        const JobResult trial = judged(run_job(benchmark_request(job, matrix_trial_loop)), matrix_trial_loop);
        if (trial.status == JobStatus::interrupted || interrupt::requested()) {
            return Ending::interrupted;
        }
        if (!trial.ok()) {
            progress_->clear();
            err_ << "latency-sweep: " << trial.message(pair_name(settings_.kind, pairs[item]));
            reporters_.add(MatrixRecord{item, pairs[item], false, "", trial.reason, round.pass, round.round});
            return Ending::failed;
        }
        loop_ = loop_for_window(2.0 * trial.latency_us, settings_.window);
        const auto overhead = launch_overhead(trial.wall, matrix_trial_loop, settings_.skip, trial.latency_us);
        announce(0, expected_job_time(overhead, loop_, settings_.skip, trial.latency_us),
                 "the first pair's calibration");
        return Ending::done;
    }

    // The round's pairs at once, each its own job, waited for on a thread of its own; what the jobs tell is
    // handled here, on this thread, as it comes. A pair whose run fails or hangs ends alone: the others go on.
    Ending run_round(std::vector<PairRecord> &pairs, const MatrixRound &round, const std::vector<std::size_t> &items,
                     const std::string &where)
    {
        const bool checks = std::any_of(items.begin(), items.end(), [&](std::size_t i) { return !checked_[i]; });
        progress_->show(where + (checks ? ", placement" : ""), step_);
        step_ += checks ? 2 : 1;
        RoundEvents events;
        std::vector<std::thread> jobs;
        for (std::size_t slot = 0; slot < items.size(); ++slot) {
            const std::size_t item = items[slot];
            if (checked_[item] && !placed_[item]) {
                continue;
            }
            std::vector<JobRequest> runs;
            const PairJob job = pair_job(pairs[item], slot);
            for (const ScheduledRun &run : round.runs) {
                if (run.item == item) {
                    runs.push_back(benchmark_request(job, loop_));
                }
            }
            const bool check_first = !checked_[item];
            checked_[item] = 1;
            jobs.emplace_back([this, &events, job, item, runs, check_first, launch = jobs_.launch_limit()] {
                try {
                    if (!check_first || post_check(events, check(job, item, launch))) {
                        for (const JobRequest &request : runs) {
                            RoundEvent measured{RoundEvent::Kind::run, item, "", {}, run_job(request)};
                            const bool go_on = measured.result.ok() && !interrupt::requested();
                            events.post(std::move(measured));
                            if (!go_on) {
                                break;
                            }
                        }
                    }
                } catch (const std::exception &error) {
                    JobResult broke;
                    broke.status = JobStatus::launch_failed;
                    broke.reason = error.what();
                    events.post({RoundEvent::Kind::run, item, "", {}, broke});
                }
                events.post({RoundEvent::Kind::finished, item, "", {}, {}});
            });
        }
        // A file that cannot be written ends the matrix, but only once every job of the round has ended: the
        // threads that wait for them are joined first.
        bool failed = false;
        std::exception_ptr write_failed;
        for (std::size_t running = jobs.size(); running > 0;) {
            RoundEvent event = events.next();
            if (event.kind == RoundEvent::Kind::finished) {
                --running;
                continue;
            }
            try {
                if (!write_failed) {
                    failed = !handle(std::move(event), pairs, round) || failed;
                }
            } catch (...) {
                write_failed = std::current_exception();
            }
        }
        for (std::thread &job : jobs) {
            job.join();
        }
        if (write_failed) {
            std::rethrow_exception(write_failed);
        }
        if (interrupt::requested()) {
            return Ending::interrupted;
        }
        return failed ? Ending::failed : Ending::done;
    }

    // The placement check of one pair (on any thread: it reads nothing that changes).
    RoundEvent check(const PairJob &job, std::size_t item, std::chrono::milliseconds launch) const
    {
        const auto started = std::chrono::steady_clock::now();
        std::string problem = check_placement(family_, settings_.kind, job, settings_.where, launch);
        return {problem.empty() ? RoundEvent::Kind::placed : RoundEvent::Kind::unplaced,
                item,
                std::move(problem),
                std::chrono::steady_clock::now() - started,
                {}};
    }

    // Posts a check's event; whether the pair was placed (and Ctrl-C has not come).
    static bool post_check(RoundEvents &events, RoundEvent checked)
    {
        const bool placed = checked.kind == RoundEvent::Kind::placed && !interrupt::requested();
        events.post(std::move(checked));
        return placed;
    }

    // Takes in what a job told: false for a run that failed (said on standard error).
    bool handle(RoundEvent event, std::vector<PairRecord> &pairs, const MatrixRound &round)
    {
        PairRecord &pair = pairs[event.item];
        switch (event.kind) {
        case RoundEvent::Kind::placed:
            placed_[event.item] = 1;
            jobs_.learn_launch(event.checked);
            if (check_time_.count() == 0.0) {
                check_time_ = event.checked;
            }
            return true;
        case RoundEvent::Kind::unplaced:
            if (interrupt::requested()) {
                return true;
            }
            placed_[event.item] = 0;
            progress_->clear();
            err_ << fmt::format("latency-sweep: {} cannot be placed, not measured: {}\n",
                                pair_name(settings_.kind, pair), event.problem);
            reporters_.add(MatrixRecord{event.item, pair, false, event.problem, "", round.pass, round.round});
            return true;
        case RoundEvent::Kind::run:
            break;
        case RoundEvent::Kind::finished:
            return true;
        }
        const JobResult result = judged(std::move(event.result), loop_);
        if (result.status == JobStatus::interrupted || interrupt::requested()) {
            return true;
        }
        if (!result.ok()) {
            progress_->clear();
            err_ << "latency-sweep: " << result.message(pair_name(settings_.kind, pair));
            reporters_.add(MatrixRecord{event.item, pair, false, "", result.reason, round.pass, round.round});
            return false;
        }
        pair.runs.push_back(
            PairRun{loop_, result.latency_us, result.ended_after_result, settings_.skip, 0, round.pass, round.round});
        reporters_.add(MatrixRecord{event.item, pair, false, "", "", round.pass, round.round});
        if (!announced_) {
            announce(1, result.wall, "the first run");
        }
        return true;
    }

    PairJob pair_job(const PairRecord &pair, std::size_t slot) const
    {
        const Rankfile &rankfile = *rankfiles_[slot];
        const std::optional<Placement> placement = place_pair(family_, settings_.kind, pair.a, pair.b, rankfile.path());
        if (!placement->rankfile.empty()) {
            rankfile.write(placement->rankfile);
        }
        PairJob job{settings_.launcher, pair.a, pair.b, placement->rankfile};
        for (const std::string &word : launcher_preflags(family_, ::geteuid() == 0)) {
            job.words.push_back(word);
        }
        job.words.insert(job.words.end(), placement->words.begin(), placement->words.end());
        return job;
    }

    JobRequest benchmark_request(const PairJob &job, std::int64_t loop) const
    {
        JobRequest request;
        request.argv = job.words;
        request.argv.push_back(settings_.latency);
        for (const std::string &arg : benchmark_args(loop, settings_.size, settings_.skip)) {
            request.argv.push_back(arg);
        }
        request.expected_size = settings_.size;
        request.timeout = jobs_.limit(loop, settings_.size);
        return request;
    }

    // A finished job of `loop` round trips, learned from (its launch time, its round trip) and counted.
    JobResult judged(JobResult result, std::int64_t loop)
    {
        return jobs_.judged(std::move(result), loop, settings_.size);
    }

    // Before the matrix goes on: how many pairs, runs, rounds and checks, and the time they are expected to take
    // (`round_time` a round, the checks' rounds a check each); a warning when that is more than a few minutes.
    void announce(std::size_t rounds_done, std::chrono::duration<double> round_time, const std::string &source)
    {
        progress_->clear();
        announced_ = true;
        const auto left = round_time * static_cast<double>(plan_.rounds - std::min(rounds_done, plan_.rounds)) +
                          check_time_ * static_cast<double>(plan_.check_rounds > 0 ? plan_.check_rounds - 1 : 0);
        const std::size_t nodes = settings_.nodes.size();
        const std::string what =
            plan_.checks == plan_.pairs
                ? fmt::format("{} of {} {}s", counted(plan_.pairs, "pair"), nodes, noun(settings_.kind))
                : fmt::format("{} of {} pairs to go", plan_.checks, plan_.pairs);
        const std::string runs = concurrent()
                                     ? fmt::format("{} in {} of up to {} pairs at once", counted(plan_.runs, "run"),
                                                   counted(plan_.rounds, "round"), settings_.concurrent)
                                     : counted(plan_.runs, "run");
        err_ << fmt::format("latency-sweep: {}: {} and {}, about {} (from {})\n", what, runs,
                            counted(plan_.checks, "placement check"), format_duration(left), source);
        if (left > long_matrix) {
            err_ << fmt::format("latency-sweep: warning: this matrix takes about {}; fewer {}s, fewer --repeats{} or "
                                "a shorter --window-ms take less; Ctrl-C stops it with every run done in the files, "
                                "and --resume of its JSON (or its CSV) carries on\n",
                                format_duration(left), noun(settings_.kind), concurrent() ? "" : ", --concurrent");
        }
    }

    // What the matrix is to measure, for the estimate and the progress.
    struct Plan {
        std::size_t pairs = 0, runs = 0, checks = 0, rounds = 0, check_rounds = 0;
    };

    const MatrixSettings &settings_;
    LauncherFamily family_;
    Reporter<MatrixRecord> &reporters_;
    JobLoop &jobs_;
    std::ostream &err_;
    std::vector<std::unique_ptr<Rankfile>> rankfiles_;  // one for each pair of a round (Open MPI's core placement)
    std::int64_t loop_ = 0;
    Plan plan_;
    std::vector<char> checked_, placed_;  // by pair: its placement was checked, and it was placed
    Progress *progress_ = nullptr;
    std::size_t step_ = 0;
    bool announced_ = false;                       // the expected time is said once
    std::chrono::duration<double> check_time_{0};  // the first placement check's
};

// The one-job engine's checks (runner/matrix_job_engine.hpp): its program, the launcher, and that the launcher can
// start such a job; `automatic` turns into the one-job engine where it can run, else into one launch per run.
int check_job_engine(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                     std::ostream &err)
{
    if (const std::string problem = not_runnable(settings.job_program); !problem.empty()) {
        if (settings.engine == MatrixEngine::job) {
            err << fmt::format("latency-sweep: the one-job engine's program '{}' {}\n", settings.job_program, problem);
            return 2;
        }
        engine = MatrixEngine::runs;
        return 0;
    }
    launcher = identify_launcher(settings.launcher.front());
    if (!launcher.problem.empty()) {
        err << "latency-sweep: " << launcher.problem << '\n';
        return launcher.interrupted ? interrupt::exit_status : 2;
    }
    if (const std::string problem = job_engine_problem(launcher.family, settings.kind); !problem.empty()) {
        if (settings.engine == MatrixEngine::job) {
            err << fmt::format("latency-sweep: --engine job with {}: {}\n", settings.launcher.front(), problem);
            return 2;
        }
        engine = MatrixEngine::runs;
        return 0;
    }
    engine = MatrixEngine::job;
    return 0;
}

// The launcher's identity, or a message and exit status 2 when the programs or the launcher are unusable (130 when
// Ctrl-C arrived while the launcher was asked its --version).
int check_programs(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine, std::ostream &err)
{
    engine =
        settings.latency_given && settings.engine == MatrixEngine::automatic ? MatrixEngine::runs : settings.engine;
    if (engine != MatrixEngine::runs) {
        if (const int status = check_job_engine(settings, launcher, engine, err);
            status != 0 || engine == MatrixEngine::job) {
            return status;
        }
    }
    const std::pair<const char *, const std::string *> programs[] = {{"the benchmark", &settings.latency},
                                                                     {"the placement probe", &settings.where}};
    for (const auto &[what, program] : programs) {
        if (const std::string problem = not_runnable(*program); !problem.empty()) {
            err << fmt::format("latency-sweep: {} '{}' {}{}\n", what, *program, problem,
                               program == &settings.latency ? " (see --latency)" : "");
            return 2;
        }
    }
    launcher = identify_launcher(settings.launcher.front());
    if (!launcher.problem.empty()) {
        err << "latency-sweep: " << launcher.problem << '\n';
        return launcher.interrupted ? interrupt::exit_status : 2;
    }
    if (!place_pair(launcher.family, settings.kind, "0", "1", "")) {
        err << fmt::format("latency-sweep: cannot place ranks with {}: its --version output is that of none of "
                           "{}, the launchers whose placement this tool knows\n",
                           settings.launcher.front(), placing_families());
        return 2;
    }
    return 0;
}

Reporters<MatrixRecord> matrix_reporters(const MatrixSettings &settings, std::ostream &out)
{
    const std::string csv_path = csv_file(settings);
    const double threshold = settings.threshold;
    return reporter_set<MatrixRecord>(
        matrix_table_reporter(out, settings.nodes, settings.size, noun(settings.kind), threshold),
        {{csv_path, [&](const std::string &path) { return matrix_csv_reporter(path, path == settings.resume_path); }},
         {settings.json_path, [&](const std::string &path) { return matrix_json_reporter(path, threshold); }},
         {settings.markdown_path,
          [&](const std::string &path) {
              return matrix_markdown_reporter(path, settings.nodes, settings.size, noun(settings.kind), threshold);
          }},
         {settings.summary_path, [&](const std::string &path) { return matrix_summary_reporter(path, threshold); }}});
}

}  // namespace

int run_matrix(const MatrixSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    std::vector<PairRecord> pairs;
    std::int64_t earlier_loop = 0;
    std::optional<OutputLocks> locks;  // held to the end: no other instance writes these files meanwhile
    try {
        const std::string csv_path = csv_file(settings);
        check_distinct_files({{settings.csv_path.empty() ? "--resume" : "--csv", csv_path},
                              {"--json", settings.json_path},
                              {"--markdown", settings.markdown_path},
                              {"-o", settings.heatmap_path},
                              {"--summary", settings.summary_path}});
        if (!settings.resume_path.empty() && csv_path != settings.resume_path &&
            settings.resume_path != settings.json_path) {
            check_distinct_files({{"--resume", settings.resume_path},
                                  {"--json", settings.json_path},
                                  {"--markdown", settings.markdown_path},
                                  {"-o", settings.heatmap_path}});
        }
        for (const std::string &path : {csv_path, settings.json_path, settings.markdown_path, settings.summary_path}) {
            if (!path.empty()) {
                check_writable(path);  // every file, before any of them is touched
            }
        }
        // Before the resumed file is read: a second matrix on it stops here, naming the first.
        locks.emplace(std::vector<std::pair<std::string, std::string>>{
            {settings.csv_path.empty() ? "--resume" : "--csv", csv_path},
            {"--json", settings.json_path},
            {"--markdown", settings.markdown_path},
            {"-o", settings.heatmap_path},
            {"--resume", settings.resume_path == csv_path || settings.resume_path == settings.json_path
                             ? std::string()
                             : settings.resume_path}});
        pairs = matrix_pairs(settings, earlier_loop, err);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    // A pair of an excluded node counts as done: it is not measured, and its absence is no failure.
    const auto excluded = [&](const PairRecord &pair) {
        return std::find(settings.exclude.begin(), settings.exclude.end(), pair.a) != settings.exclude.end() ||
               std::find(settings.exclude.begin(), settings.exclude.end(), pair.b) != settings.exclude.end();
    };
    std::vector<int> done;
    for (const PairRecord &pair : pairs) {
        done.push_back(excluded(pair) ? std::max(settings.repeats, static_cast<int>(pair.runs.size()))
                                      : static_cast<int>(pair.runs.size()));
    }
    const std::vector<MatrixRound> rounds =
        build_rounds({settings.nodes.size(), unordered_index_pairs(settings.nodes.size()), done, settings.repeats,
                      settings.sequential ? RunOrder::sequential : RunOrder::interleaved, settings.concurrent});
    std::size_t runs_to_go = 0;
    for (const MatrixRound &round : rounds) {
        runs_to_go += round.runs.size();
    }
    if (!settings.resume_path.empty()) {
        const auto complete = std::count_if(pairs.begin(), pairs.end(), [&](const PairRecord &pair) {
            return static_cast<int>(pair.runs.size()) >= settings.repeats;
        });
        err << fmt::format("latency-sweep: {} of {} pairs complete in {}; {} runs to go\n", complete, pairs.size(),
                           settings.resume_path, runs_to_go);
    }

    LauncherIdentity launcher;
    MatrixEngine engine = MatrixEngine::runs;
    if (!rounds.empty()) {
        if (const int status = check_programs(settings, launcher, engine, err); status != 0) {
            return status;
        }
    }

    Ending ending = Ending::done;
    std::string kept;  // the note of the files that kept the runs
    try {
        Reporters<MatrixRecord> reporters = matrix_reporters(settings, out);
        JobLoop jobs(settings.timeout, false, 1, err);
        MatrixVerb run(settings, launcher.family, reporters, jobs, err);
        if (!settings.loop && earlier_loop > 0) {
            run.use_loop(earlier_loop);
        }
        const auto probed = std::find_if(pairs.begin(), pairs.end(), [&](const PairRecord &p) { return !excluded(p); });
        const MpiLibrary library =
            rounds.empty() || probed == pairs.end() ? MpiLibrary{"", "nothing measured"} : run.probe_library(*probed);
        nlohmann::json context = matrix_context(settings, launcher.version_line, library);
        context["options"]["engine"] = engine == MatrixEngine::job ? "job" : "runs";
        if (engine == MatrixEngine::job) {
            context["options"]["program"] = settings.job_program;
        }
        reporters.begin(context);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            PairRecord so_far{pairs[i].a, pairs[i].b, pairs[i].size, {}};
            for (const PairRun &run : pairs[i].runs) {
                so_far.runs.push_back(run);
                reporters.add(MatrixRecord{i, so_far, true, "", "", 0, 0});
            }
        }
        if (!rounds.empty() && engine == MatrixEngine::job) {
            const JobEnding ended = measure_in_one_job(settings, launcher.family, pairs,
                                                       settings.loop ? 0 : earlier_loop, reporters, jobs, err);
            ending = ended == JobEnding::done     ? Ending::done
                     : ended == JobEnding::failed ? Ending::failed
                                                  : Ending::interrupted;
        } else if (!rounds.empty()) {
            ending = run.measure(pairs, rounds);
        }
        jobs.say_ended_after_result();
        reporters.finish(ending == Ending::done ? "complete" : ending == Ending::failed ? "failed" : "interrupted");
        kept = kept_note("every completed run", reporters.files());
    } catch (const std::runtime_error &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    if (ending != Ending::done) {
        const AfterJob after = ending == Ending::interrupted ? AfterJob::interrupted : AfterJob::failed;
        err << stop_line(after, "", "", kept);
        return after == AfterJob::interrupted ? interrupt::exit_status : 1;
    }
    std::vector<PairRecord> measured;
    std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(measured),
                 [](const PairRecord &pair) { return !pair.runs.empty(); });
    if (!settings.heatmap_path.empty()) {
        if (const int drawn = draw_heatmap(settings.nodes, find_outliers(measured, settings.threshold),
                                           settings.heatmap_path, noun(settings.kind), err);
            drawn != 0) {
            return drawn;
        }
    }
    const bool any_unplaced = std::any_of(pairs.begin(), pairs.end(), [&](const PairRecord &pair) {
        return !excluded(pair) && pair.runs.size() < static_cast<std::size_t>(settings.repeats);
    });
    if (any_unplaced) {
        return 1;
    }
    return settings.fail_unclear && !measured.empty() && find_outliers(measured, settings.threshold).unclear > 0
               ? unclear_exit_status
               : 0;
}

}  // namespace sweep
