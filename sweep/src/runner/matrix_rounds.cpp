#include "runner/matrix_rounds.hpp"

#include "export/terminal.hpp"
#include "launch/placement_probe.hpp"
#include "process/interrupt.hpp"
#include "runner/calibration.hpp"
#include "runner/rankfile.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace sweep {
namespace {

std::string pair_name(NodeKind kind, const PairRecord &pair)
{
    return fmt::format("{}s {} and {}", node_noun(kind), pair.a, pair.b);
}

// Whether the launcher places a matrix's pairs through a rankfile (Open MPI's cores): only then is one made, since
// making one reads the temporary folder.
bool needs_rankfile(const MatrixSettings &settings, LauncherFamily family)
{
    const std::optional<Placement> placement =
        settings.nodes.size() < 2 ? std::nullopt
                                  : place_pair(family, settings.kind, settings.nodes[0], settings.nodes[1], "");
    return placement && !placement->rankfile.empty();
}

// The launcher's words that place `pair`'s ranks, its rankfile (Open MPI's core placement) written to `rankfile`
// (made where needs_rankfile says so, else null).
PairJob pair_job(const MatrixSettings &settings, LauncherFamily family, const PairRecord &pair,
                 const Rankfile *rankfile)
{
    const std::optional<Placement> placement =
        place_pair(family, settings.kind, pair.a, pair.b, rankfile != nullptr ? rankfile->path() : "");
    if (!placement->rankfile.empty() && rankfile != nullptr) {
        rankfile->write(placement->rankfile);
    }
    PairJob job{settings.launcher, pair.a, pair.b, placement->rankfile};
    for (const std::string &word : launcher_preflags(family, ::geteuid() == 0)) {
        job.words.push_back(word);
    }
    job.words.insert(job.words.end(), placement->words.begin(), placement->words.end());
    return job;
}

// A matrix expected to take longer than this is announced with a warning.
constexpr std::chrono::minutes long_matrix{3};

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

class MatrixRounds {
public:
    MatrixRounds(const MatrixSettings &settings, LauncherFamily family, Reporter<MatrixRecord> &reporters,
                 JobLoop &jobs, std::ostream &err)
        : settings_(settings), family_(family), reporters_(reporters), jobs_(jobs), err_(err)
    {
        // A slot for each pair of a round: at most one pair for every two nodes, whatever the settings say.
        const std::size_t slots =
            std::clamp<std::size_t>(settings.concurrent, 1, std::max<std::size_t>(settings.nodes.size() / 2, 1));
        for (std::size_t slot = 0; slot < slots; ++slot) {
            rankfiles_.push_back(needs_rankfile(settings, family) ? std::make_unique<Rankfile>() : nullptr);
        }
    }

    // The loop of a resumed file's runs, which the runs measured now keep to (--loop auto).
    void use_loop(std::int64_t loop) { loop_ = loop; }

    // Runs the rounds over `pairs`, checking each pair's placement before its first run here; a pair that cannot
    // be placed gets no run and is reported unplaced. A run that fails ends the matrix when its round is over.
    MatrixEnding measure(std::vector<PairRecord> &pairs, const std::vector<MatrixRound> &rounds)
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
        Progress progress(err_, plan_.runs, is_terminal(2));
        progress_ = &progress;
        MatrixEnding ending = MatrixEnding::done;
        for (std::size_t r = 0; r < rounds.size() && ending == MatrixEnding::done; ++r) {
            ending = measure_round(pairs, rounds[r], r);
            if (ending == MatrixEnding::done) {
                log_step(rounds, r);
            }
        }
        progress.clear();
        progress_ = nullptr;
        return ending;
    }

private:
    bool concurrent() const { return settings_.concurrent > 1; }

    // Without a terminal, a line at the end of each pass ("pass 2/15 done: 210 of 1575 runs, ..."); with
    // --sequential, whose one pass is the whole matrix, at the end of each pair's runs ("pair 3/105 done: ...";
    // with --concurrent the rounds of a few pairs each have their own line).
    void log_step(const std::vector<MatrixRound> &rounds, std::size_t r)
    {
        if (settings_.sequential) {
            const auto item = [&](std::size_t i) { return rounds[i].runs.front().item; };
            if (!concurrent() && (r + 1 == rounds.size() || item(r + 1) != item(r))) {
                ++pairs_logged_;
                progress_->log(fmt::format("pair {}/{} done", pairs_logged_, plan_.checks), runs_done_);
            }
        } else if (r + 1 == rounds.size() || rounds[r + 1].pass != rounds[r].pass) {
            progress_->log(fmt::format("pass {}/{} done", rounds[r].pass, rounds.back().pass), runs_done_);
        }
    }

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

    MatrixEnding measure_round(std::vector<PairRecord> &pairs, const MatrixRound &round, std::size_t index)
    {
        const std::vector<std::size_t> items = items_of(round);
        const PairRecord &first = pairs[items.front()];
        const std::string where =
            concurrent() ? fmt::format("round {}/{}: {}", index + 1, plan_.rounds, counted(items.size(), "pair"))
                         : fmt::format("run {}/{}: {} {} and {}", index + 1, plan_.rounds, node_noun(settings_.kind),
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
            if (const MatrixEnding calibrated = calibrate(pairs, round, item, where);
                calibrated != MatrixEnding::done) {
                return calibrated;
            }
        }
        const auto started = std::chrono::steady_clock::now();
        const MatrixEnding ending = run_round(pairs, round, items, where);
        if (ending == MatrixEnding::done && concurrent() && !progress_->enabled()) {
            err_ << fmt::format("latency-sweep: round {}/{} done (pass {}): {} in {:.2f} s\n", index + 1, plan_.rounds,
                                round.pass, counted(items.size(), "pair"),
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        return ending;
    }

    // Before the first round: the placement check of `item` alone and, when it is placed, the trial run.
    MatrixEnding calibrate(std::vector<PairRecord> &pairs, const MatrixRound &round, std::size_t item,
                           const std::string &where)
    {
        const PairJob job = pair_job(pairs[item], 0);
        if (!checked_[item]) {
            progress_->show(where + ", placement", runs_done_);
            checked_[item] = 1;
            RoundEvent checked = check(job, item, jobs_.launch_limit());
            if (interrupt::requested()) {
                return MatrixEnding::interrupted;
            }
            handle(std::move(checked), pairs, round);
        }
        if (!placed_[item]) {
            return MatrixEnding::done;
        }
        progress_->show(where + ", calibration", runs_done_);
        const JobResult trial = judged(run_job(benchmark_request(job, matrix_trial_loop)), matrix_trial_loop);
        if (trial.status == JobStatus::interrupted || interrupt::requested()) {
            return MatrixEnding::interrupted;
        }
        if (!trial.ok()) {
            progress_->clear();
            err_ << "latency-sweep: " << trial.message(pair_name(settings_.kind, pairs[item]));
            reporters_.add(MatrixRecord{item, pairs[item], false, "", trial.reason, round.pass, round.round});
            return MatrixEnding::failed;
        }
        loop_ = loop_for_window(2.0 * trial.latency_us, settings_.window);
        const auto overhead = launch_overhead(trial.wall, matrix_trial_loop, settings_.skip, trial.latency_us);
        announce(0, expected_job_time(overhead, loop_, settings_.skip, trial.latency_us),
                 "the first pair's calibration");
        return MatrixEnding::done;
    }

    // The round's pairs at once, each its own job, waited for on a thread of its own; what the jobs tell is
    // handled here, on this thread, as it comes. A pair whose run fails or hangs ends alone: the others go on.
    MatrixEnding run_round(std::vector<PairRecord> &pairs, const MatrixRound &round,
                           const std::vector<std::size_t> &items, const std::string &where)
    {
        const bool checks = std::any_of(items.begin(), items.end(), [&](std::size_t i) { return !checked_[i]; });
        progress_->show(where + (checks ? ", placement" : ""), runs_done_);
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
            return MatrixEnding::interrupted;
        }
        return failed ? MatrixEnding::failed : MatrixEnding::done;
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
        ++runs_done_;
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
        return sweep::pair_job(settings_, family_, pair, rankfiles_[slot].get());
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
                ? fmt::format("{} of {} {}s", counted(plan_.pairs, "pair"), nodes, node_noun(settings_.kind))
                : fmt::format("{} of {} pairs to go", plan_.checks, plan_.pairs);
        const std::string runs = concurrent()
                                     ? fmt::format("{} in {} of up to {} pairs at once", counted(plan_.runs, "run"),
                                                   counted(plan_.rounds, "round"), settings_.concurrent)
                                     : counted(plan_.runs, "run");
        err_ << fmt::format("latency-sweep: {}: {} and {}, about {} (from {})\n", what, runs,
                            counted(plan_.checks, "placement check"), format_duration(left), source);
        if (left > long_matrix) {
            err_ << fmt::format("latency-sweep: warning: this matrix takes about {}; fewer {}s, fewer --repeats{} or "
                                "a shorter --window-ms take less; {}\n",
                                format_duration(left), node_noun(settings_.kind), concurrent() ? "" : ", --concurrent",
                                carry_on_advice(settings_, "run"));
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
    std::size_t runs_done_ = 0;                    // the runs of this matrix measured (or failed) so far
    std::size_t pairs_logged_ = 0;                 // with --sequential, the pairs whose runs are done
    bool announced_ = false;                       // the expected time is said once
    std::chrono::duration<double> check_time_{0};  // the first placement check's
};

}  // namespace

MpiLibrary probe_pair_library(const MatrixSettings &settings, LauncherFamily family, const PairRecord &pair)
{
    const std::unique_ptr<Rankfile> rankfile =
        needs_rankfile(settings, family) ? std::make_unique<Rankfile>() : nullptr;
    return probe_installed_mpi_library([&](const std::string &probe) {
        std::vector<std::string> argv = pair_job(settings, family, pair, rankfile.get()).words;
        argv.push_back(probe);
        return argv;
    });
}

MatrixEnding measure_in_rounds(const MatrixSettings &settings, LauncherFamily family, std::vector<PairRecord> &pairs,
                               const std::vector<MatrixRound> &rounds, std::int64_t loop,
                               Reporter<MatrixRecord> &reporters, JobLoop &jobs, std::ostream &err)
{
    MatrixRounds measuring(settings, family, reporters, jobs, err);
    measuring.use_loop(loop);
    return measuring.measure(pairs, rounds);
}

}  // namespace sweep
