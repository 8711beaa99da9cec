#include "runner/matrix_job_engine.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "benchmark/benchmark_job.hpp"
#include "export/terminal.hpp"
#include "launch/placement.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/matrix_job.hpp"
#include "runner/rankfile.hpp"

namespace sweep {
namespace {

// What the job's lines told so far, read as they come.
class JobReader {
public:
    // `rounds`: the job's rounds (job_rounds), whose passes (or with --sequential, rounds) the log counts.
    JobReader(const MatrixSettings &settings, const JobPlan &plan, const std::vector<std::size_t> &item_of,
              const std::vector<std::size_t> &wanted, std::vector<PairRecord> &pairs, Reporter<MatrixRecord> &reporters,
              std::ostream &err, std::size_t windows, const std::vector<MatrixRound> &rounds)
        : settings_(settings), plan_(plan), item_of_(item_of), wanted_(wanted), pairs_(pairs), reporters_(reporters),
          err_(err), progress_(err, windows, is_terminal(2)), windows_(windows),
          steps_(rounds.empty()    ? 0
                 : plan.sequential ? rounds.size()
                                   : static_cast<std::size_t>(rounds.back().pass))
    {
        loop_ = plan.loop;
        progress_.set_unit("windows");
    }

    // Without a terminal, the line of the last pass (or round) once the job has said it is done.
    void log_last_step()
    {
        if (step_ != 0 && done_) {
            log_step();
        }
    }

    // Takes in the complete lines of `text` not read yet; true once the job has said it is done, or when what it
    // said means it must be stopped (ranks that landed elsewhere).
    bool read(const std::string &text)
    {
        for (auto end = text.find('\n', read_); end != std::string::npos; end = text.find('\n', read_)) {
            const std::string line = text.substr(read_, end - read_);
            read_ = end + 1;
            take(parse_job_line(line));
        }
        return done_ || !misplaced_.empty();
    }

    void clear_progress() { progress_.clear(); }
    bool done() const { return done_; }
    // The loop and the trial's one-way latency, once the job has told them (0 before).
    std::int64_t loop() const { return loop_; }
    double trial_latency_us() const { return trial_latency_us_; }
    std::size_t measured() const { return measured_; }
    const std::string &misplaced() const { return misplaced_; }
    const std::vector<JobLine> &hung() const { return hung_; }
    const std::map<int, Landing> &ends() const { return ends_; }
    const std::map<int, Landing> &starts() const { return starts_; }

private:
    void take(const JobLine &line)
    {
        switch (line.kind) {
        case JobLine::Kind::start:
            starts_[line.rank] = line.landing;
            if (!placed_ && starts_.size() == plan_.nodes.size()) {
                misplaced_ = job_misplacement(plan_.kind, starts_, plan_.nodes);
                placed_ = misplaced_.empty();
                for (const JobLine &early : early_) {
                    if (placed_) {
                        take(early);
                    }
                }
                early_.clear();
            }
            return;
        case JobLine::Kind::misplaced:
            if (misplaced_.empty()) {
                misplaced_ = line.text;
            }
            return;
        case JobLine::Kind::loop:
            loop_ = line.loop;
            trial_latency_us_ = line.latency_us;
            return;
        case JobLine::Kind::window:
            if (!placed_) {
                early_.push_back(line);  // forwarded before a rank's start line; judged once every rank is placed
                return;
            }
            add_window(line);
            return;
        case JobLine::Kind::hung:
            hung_.push_back(line);
            return;
        case JobLine::Kind::end:
            ends_[line.rank] = line.landing;
            return;
        case JobLine::Kind::done:
            done_ = true;
            return;
        case JobLine::Kind::other:
            return;
        }
    }

    // Without a terminal, a line at the end of each pass ("pass 2/15 done: 210 of 1575 windows, ..."), or with
    // --sequential, whose one pass is the whole matrix, of each round.
    void log_step()
    {
        progress_.log(fmt::format("{} {}/{} done", plan_.sequential ? "round" : "pass", step_, steps_), measured_);
    }

    void add_window(const JobLine &line)
    {
        const auto a = static_cast<std::size_t>(line.a), b = static_cast<std::size_t>(line.b);
        const std::size_t n = plan_.nodes.size();
        if (line.a < 0 || line.b < 0 || a >= n || b >= n || a >= b) {
            return;
        }
        // The index of (a, b) among unordered_index_pairs(n).
        const std::size_t job_item = a * n - a * (a + 1) / 2 + (b - a - 1);
        const std::size_t item = item_of_[job_item];
        PairRecord &pair = pairs_[item];
        if (pair.runs.size() >= wanted_[item]) {
            return;
        }
        // A window of the next pass (round) ends the one before.
        if (const int step = plan_.sequential ? line.round : line.pass; step != step_) {
            if (step_ != 0) {
                log_step();
            }
            step_ = step;
        }
        pair.runs.push_back(
            PairRun{line.loop, line.latency_us, false, plan_.skip, 0, line.pass, line.round, kept_tails(line.tails)});
        reporters_.add(MatrixRecord{item, pair, false, "", "", line.pass, line.round});
        ++measured_;
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ > std::chrono::milliseconds(100) || measured_ == windows_) {
            shown_ = now;
            progress_.show(
                fmt::format("window {}/{}: {}s {} and {}", measured_, windows_, node_noun(plan_.kind), pair.a, pair.b),
                measured_);
        }
    }

    const MatrixSettings &settings_;
    const JobPlan &plan_;
    const std::vector<std::size_t> &item_of_;
    const std::vector<std::size_t> &wanted_;
    std::vector<PairRecord> &pairs_;
    Reporter<MatrixRecord> &reporters_;
    std::ostream &err_;
    Progress progress_;
    std::size_t windows_ = 0;
    std::size_t read_ = 0;
    std::int64_t loop_ = 0;
    double trial_latency_us_ = 0.0;
    bool placed_ = false, done_ = false;
    std::string misplaced_;
    std::map<int, Landing> starts_, ends_;
    std::vector<JobLine> early_, hung_;
    std::size_t measured_ = 0;
    std::size_t steps_ = 0;  // the passes (rounds with --sequential) of the job
    int step_ = 0;           // the pass (round) of the latest window; 0: none yet
    std::chrono::steady_clock::time_point shown_{};
};

// The job's plan: its ranks, the matrix's nodes in their order but the excluded ones, and what each pair of it
// still lacks up to `wanted` (as a resumed plan: the most any pair wants, each pair having all but what it lacks);
// `item_of` gets the matrix's pair of each of the job's, `windows` the windows to go.
JobPlan plan_job(const MatrixSettings &settings, const std::vector<PairRecord> &pairs,
                 const std::vector<std::size_t> &wanted, std::int64_t loop, std::vector<std::size_t> &item_of,
                 std::size_t &windows)
{
    // The job's ranks: the matrix's nodes in their order, but the excluded ones.
    std::vector<std::size_t> node_of_rank;
    JobPlan plan;
    plan.kind = settings.kind;
    for (std::size_t i = 0; i < settings.nodes.size(); ++i) {
        if (std::find(settings.exclude.begin(), settings.exclude.end(), settings.nodes[i]) == settings.exclude.end()) {
            node_of_rank.push_back(i);
            plan.nodes.push_back(settings.nodes[i]);
        }
    }
    // The matrix's pair of each of the job's: pairs are in unordered_index_pairs order of the nodes, and the ranks
    // keep the nodes' order, so the job's pair (i, j) is the matrix's (node_of_rank[i], node_of_rank[j]).
    const std::size_t n = settings.nodes.size();
    std::size_t most = 0;
    for (const auto &[i, j] : unordered_index_pairs(plan.nodes.size())) {
        const std::size_t x = node_of_rank[i], y = node_of_rank[j];
        const std::size_t item = x * n - x * (x + 1) / 2 + (y - x - 1);
        item_of.push_back(item);
        most = std::max(most, wanted[item]);
    }
    for (const std::size_t item : item_of) {
        const std::size_t lacks = wanted[item] > pairs[item].runs.size() ? wanted[item] - pairs[item].runs.size() : 0;
        plan.done.push_back(static_cast<int>(most - lacks));
        windows += lacks;
    }
    plan.size = settings.size;
    plan.skip = settings.skip;
    plan.loop = settings.loop.value_or(loop);
    plan.window_ms = static_cast<int>(settings.window.count());
    plan.tails = settings.tails;
    plan.repeats = static_cast<int>(most);
    plan.sequential = settings.sequential;
    // Each rank in one pair at a time: the excluded nodes leave fewer pairs at once than the matrix's own bound.
    plan.at_once = std::clamp<std::size_t>(settings.concurrent, 1, std::max<std::size_t>(plan.nodes.size() / 2, 1));
    if (settings.timeout && settings.timeout->count() > 0) {
        plan.round_limit_ms = static_cast<int>(settings.timeout->count());
    }
    return plan;
}

// A job that the rounds' timer ended: which pairs did not finish where, said on `err` and reported as the failure
// of the first such pair.
void report_hung(const MatrixSettings &settings, const JobPlan &plan, const std::vector<std::size_t> &item_of,
                 const std::vector<PairRecord> &pairs, const JobReader &reader, std::size_t windows,
                 Reporter<MatrixRecord> &reporters, std::ostream &err)
{
    const auto pair_of = [&](int a, int b) {
        return fmt::format("{}s {} and {}", node_noun(settings.kind), plan.nodes[static_cast<std::size_t>(a)],
                           plan.nodes[static_cast<std::size_t>(b)]);
    };
    std::vector<std::string> named;
    const JobLine *first = &reader.hung().front();
    for (const JobLine &line : reader.hung()) {
        if (line.a >= 0 && line.b >= 0 && static_cast<std::size_t>(line.b) < plan.nodes.size()) {
            const std::string name = pair_of(line.a, line.b);
            if (std::find(named.begin(), named.end(), name) == named.end()) {
                named.push_back(name);
                first = &line;
            }
        }
    }
    const std::string where =
        first->pass == 0 ? "the job's start or end" : fmt::format("pass {} round {}", first->pass, first->round);
    // Every rank still there writes its line when the round's time is up; one that wrote none was lost (its node
    // gone, or its process stopped). Named when few are silent: many means the launcher ended them first.
    std::vector<bool> spoke(plan.nodes.size(), false);
    for (const JobLine &line : reader.hung()) {
        if (line.rank >= 0 && static_cast<std::size_t>(line.rank) < spoke.size()) {
            spoke[static_cast<std::size_t>(line.rank)] = true;
        }
    }
    std::vector<std::string> silent;
    for (std::size_t rank = 0; rank < spoke.size(); ++rank) {
        if (!spoke[rank]) {
            silent.push_back(plan.nodes[rank]);
        }
    }
    const bool name_silent = !silent.empty() && silent.size() <= std::max<std::size_t>(1, plan.nodes.size() / 4);
    const std::string silent_nodes =
        fmt::format("{} {}", silent.size() == 1 ? node_noun(settings.kind) : node_noun(settings.kind) + "s",
                    fmt::join(silent, ", "));
    const std::string who = !named.empty() ? fmt::format("{}", fmt::join(named, ", "))
                            : name_silent  ? silent_nodes
                                           : "the job's ranks";
    std::string reason = fmt::format("{} did not finish {} within {:.1f} s: the job was ended", who, where,
                                     static_cast<double>(first->limit_ms) / 1000.0);
    if (name_silent) {
        reason += "; " + silent_nodes + " said nothing when the time was up (lost, or stopped)";
    }
    err << fmt::format("latency-sweep: {}; {} of {} measured before are kept, and --resume measures what is "
                       "missing (--exclude NODE leaves out a node that is lost)\n",
                       reason, reader.measured(), counted(windows, "window"));
    if (first->a >= 0 && static_cast<std::size_t>(first->b) < plan.nodes.size()) {
        const std::size_t job_item = static_cast<std::size_t>(first->a) * plan.nodes.size() -
                                     static_cast<std::size_t>(first->a) * (static_cast<std::size_t>(first->a) + 1) / 2 +
                                     static_cast<std::size_t>(first->b - first->a - 1);
        const std::size_t item = item_of[job_item];
        reporters.add(MatrixRecord{item, pairs[item], false, "", reason, first->pass, first->round});
    }
}

}  // namespace

std::string job_engine_problem(LauncherFamily family, NodeKind kind)
{
    if (place_job(family, kind, {"0", "1"}, "").has_value()) {
        return "";
    }
    return fmt::format("the one-job engine needs a launcher whose placement of many ranks this tool knows (MPICH's "
                       "Hydra, Open MPI, Slurm's srun); this one's --version names {}: use --engine runs",
                       family == LauncherFamily::unknown ? "none of them" : to_string(family));
}

MatrixEnding measure_in_one_job(const MatrixSettings &settings, LauncherFamily family, std::vector<PairRecord> &pairs,
                                const std::vector<std::size_t> &wanted, std::int64_t loop,
                                Reporter<MatrixRecord> &reporters, JobLoop &jobs, std::ostream &err)
{
    std::vector<std::size_t> item_of;
    std::size_t windows = 0;
    const JobPlan plan = plan_job(settings, pairs, wanted, loop, item_of, windows);
    if (windows == 0) {
        return MatrixEnding::done;
    }

    // A rankfile only where the placement names one (Open MPI's cores): making one reads the temporary folder.
    std::optional<Placement> placement = place_job(family, settings.kind, plan.nodes, "");
    std::optional<Rankfile> rankfile;
    if (!placement->rankfile.empty()) {
        rankfile.emplace();
        placement = place_job(family, settings.kind, plan.nodes, rankfile->path());
        if (!rankfile->write(placement->rankfile)) {
            err << "latency-sweep: the rankfile of the job cannot be written in the temporary folder\n";
            return MatrixEnding::failed;
        }
    }
    ProcessRequest request;
    request.argv = settings.launcher;
    for (const std::string &word : launcher_preflags(family, ::geteuid() == 0)) {
        request.argv.push_back(word);
    }
    request.argv.insert(request.argv.end(), placement->words.begin(), placement->words.end());
    request.argv.push_back(settings.job_program);
    for (const std::string &arg : job_plan_args(plan)) {
        request.argv.push_back(arg);
    }
    // The job's limit, from its plan and --timeout (runner/matrix_job.hpp's job_time); once the trial has told the
    // round trip, taken again from it. --timeout 0: none.
    const bool round_limits_given = settings.timeout && settings.timeout->count() > 0;
    const bool no_limit = settings.timeout && settings.timeout->count() == 0;
    const std::vector<MatrixRound> job_schedule = job_rounds(plan);
    const std::size_t rounds = job_schedule.size();
    const JobTime planned = job_time(plan, plan.loop, 0.0, round_limits_given);
    request.timeout = no_limit ? std::chrono::milliseconds(0) : planned.limit;
    request.grace_after_output = finalize_grace;
    // Its output kept whole (the tool reads every line), and bounded by what so many windows write.
    request.stderr_edge = job_output_edge;
    request.flood_limit = job_flood_limit + windows * 256 + plan.nodes.size() * 4096;

    // One estimate, said once and repeated by the warning: the windows and rounds, and a second for the start. A
    // given loop's time is known once the job has measured its round trip.
    const bool loop_given = plan.loop > 0;
    const auto estimate = planned.expected + std::chrono::seconds(1);
    err << fmt::format("latency-sweep: {} of {} {}s in one job of {} ranks: {} in {} of up to {} at once, {}\n",
                       counted(item_of.size(), "pair"), plan.nodes.size(), node_noun(settings.kind), plan.nodes.size(),
                       counted(windows, "window"), counted(rounds, "round"), counted(plan.at_once, "pair"),
                       loop_given ? fmt::format("{} round trips a window", plan.loop)
                                  : "about " + format_duration(estimate));
    if (!loop_given && estimate > std::chrono::minutes(3)) {
        err << fmt::format("latency-sweep: warning: this matrix takes about {}; fewer {}s, fewer --repeats, a "
                           "shorter --window-ms or --concurrent take less; {}\n",
                           format_duration(estimate), node_noun(settings.kind), carry_on_advice(settings, "window"));
    }
    JobReader reader(settings, plan, item_of, wanted, pairs, reporters, err, windows, job_schedule);
    request.output_complete = [&](const std::string &text) { return reader.read(text); };
    bool limit_from_trial = false;
    const auto job_started = std::chrono::steady_clock::now();
    request.timeout_update = [&]() -> std::optional<std::chrono::milliseconds> {
        if (limit_from_trial || reader.trial_latency_us() <= 0.0 || reader.loop() <= 0) {
            return std::nullopt;
        }
        limit_from_trial = true;
        const JobTime measured = job_time(plan, reader.loop(), reader.trial_latency_us(), round_limits_given);
        const auto since_start =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - job_started);
        if (loop_given) {
            reader.clear_progress();
            err << fmt::format("latency-sweep: the job's trial measured {:.3f} us one way: its windows take about {}\n",
                               reader.trial_latency_us(), format_duration(measured.expected + std::chrono::seconds(1)));
        }
        return no_limit ? std::chrono::milliseconds(0) : since_start + measured.limit;
    };
    const ProcessResult result = run_process(request);
    reader.read(result.stdout_text);
    reader.clear_progress();
    reader.log_last_step();

    if (result.ending == ProcessEnding::interrupted || interrupt::requested()) {
        return MatrixEnding::interrupted;
    }
    if (!reader.misplaced().empty()) {
        err << fmt::format("latency-sweep: the job's ranks did not land where asked, nothing measured: {}\n  command: "
                           "{}\n",
                           reader.misplaced(), result.command);
        return MatrixEnding::failed;
    }
    if (!reader.hung().empty()) {
        report_hung(settings, plan, item_of, pairs, reader, windows, reporters, err);
        return MatrixEnding::failed;
    }
    if (!reader.done()) {
        const std::string reason =
            result.ending == ProcessEnding::exited && result.exit_code == 2 ? "latency-matrix refused its plan"
            : result.ending == ProcessEnding::timed_out
                ? fmt::format("the job did not say it was done within its limit of {} (from its plan and --timeout; "
                              "--timeout 0 sets none), and was stopped",
                              format_duration(result.timeout))
                : "the launcher " + result.how_it_ended() + " before the job said it was done";
        err << "latency-sweep: "
            << failure_message(
                   fmt::format("the matrix's job ({} of {} measured)", reader.measured(), counted(windows, "window")),
                   reason, result.command, result.stderr_text);
        return MatrixEnding::failed;
    }
    // "done" is the job's word only: a program that ends its rounds early (or a stranger's) has not measured the
    // matrix, and what it left out is failed, not complete.
    if (reader.measured() < windows) {
        err << "latency-sweep: "
            << failure_message(
                   fmt::format("the matrix's job ({} of {} measured)", reader.measured(), counted(windows, "window")),
                   fmt::format("it said it was done with {} missing; the windows measured are kept, "
                               "and --resume measures what is missing",
                               counted(windows - reader.measured(), "window")),
                   result.command, result.stderr_text);
        return MatrixEnding::failed;
    }
    const std::string moved = job_misplacement(plan.kind, reader.ends(), plan.nodes);
    if (!moved.empty()) {
        err << fmt::format("latency-sweep: warning: at the job's end, not where it started: {}\n", moved);
    }
    if (result.ending == ProcessEnding::stopped_after_output) {
        jobs.count_ended_after_result();
    }
    return MatrixEnding::done;
}

}  // namespace sweep
