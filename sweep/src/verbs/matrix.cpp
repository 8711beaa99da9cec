#include "verbs/matrix.hpp"

#include "base/version.hpp"
#include "export/matrix_reporters.hpp"
#include "files/context.hpp"
#include "files/matrix_record.hpp"
#include "files/replace_file.hpp"
#include "files/settings_json.hpp"
#include "launch/mpi_library.hpp"
#include "plot/heatmap.hpp"
#include "process/interrupt.hpp"
#include "runner/job_loop.hpp"
#include "runner/schedule.hpp"
#include "stats/matrix_looks.hpp"
#include "stats/noisy_nodes.hpp"
#include "stats/outliers.hpp"
#include "stats/verdict.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace sweep {
namespace {

// Every pair of the matrix, with the runs the resumed file already has for it (files/matrix_record.hpp's checks:
// InputError when they were measured otherwise). `loop` gets the file's loop.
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
    loop =
        take_resumed_runs(settings.resume_path, {settings.size, settings.skip, settings.loop, settings.repeats}, pairs);
    return pairs;
}

// The reporters, each reading the matrix's one judgement (`judgement`, set when the matrix ends) in finish.
Reporters<MatrixRecord> matrix_reporters(const MatrixSettings &settings, std::ostream &out,
                                         const MatrixJudgementSlot &judgement)
{
    const std::string csv_path = csv_file(settings);
    return reporter_set<MatrixRecord>(
        matrix_table_reporter(out, settings.size, node_noun(settings.kind), judgement),
        {{csv_path, [&](const std::string &path) { return matrix_csv_reporter(path, path == settings.resume_path); }},
         {settings.json_path, [&](const std::string &path) { return matrix_json_reporter(path, judgement); }},
         {settings.markdown_path,
          [&](const std::string &path) {
              return matrix_markdown_reporter(path, settings.nodes, settings.size, node_noun(settings.kind), judgement);
          }},
         {settings.summary_path, [&](const std::string &path) { return matrix_summary_reporter(path, judgement); }}});
}

// A pair of an excluded node counts as done: it is not measured, and its absence is no failure.
bool excluded(const MatrixSettings &settings, const PairRecord &pair)
{
    return std::find(settings.exclude.begin(), settings.exclude.end(), pair.a) != settings.exclude.end() ||
           std::find(settings.exclude.begin(), settings.exclude.end(), pair.b) != settings.exclude.end();
}

class MatrixVerb {
public:
    MatrixVerb(const MatrixSettings &settings, const ChooseMatrixEngine &choose,
               std::unique_ptr<Reporter<MatrixRecord>> more, std::ostream &out, std::ostream &err)
        : settings_(settings), choose_(choose), more_(std::move(more)), out_(out), err_(err)
    {}

    // The whole matrix; the exit status (verbs/matrix.hpp).
    ExitStatus run()
    {
        if (settings_.heatmap_shows_tail && !settings_.tails) {
            err_ << "latency-sweep: --heatmap-shows tail draws each pair's 99.9th percentile of single round trips: "
                    "it needs a matrix measured with --tails\n";
            return ExitStatus::refused;
        }
        if (const auto status = open_files()) {
            return *status;
        }
        plan_rounds();
        if (!rounds_.empty()) {
            MatrixEngineChoice choice = choose_(settings_, err_);
            if (choice.refusal != ExitStatus::success) {
                return choice.refusal;
            }
            engine_ = std::move(choice.engine);
            launcher_ = std::move(choice.launcher);
            if (settings_.tails && engine_->kind() != MatrixEngine::job) {
                err_ << "latency-sweep: --tails times each round trip in latency-matrix, the one-job engine: it "
                        "needs --engine job (a launcher that can place the ranks, and no --latency)\n";
                return ExitStatus::refused;
            }
        }
        MatrixEnding ending = MatrixEnding::done;
        std::string kept;  // the note of the files that kept the runs
        try {
            ending = measure(kept);
        } catch (const interrupt::Interrupted &) {
            // A signal while the matrix was judged or its files written: each file as complete as it was.
            err_ << stop_line(AfterJob::interrupted, " while reporting", "", kept);
            return ExitStatus::interrupted;
        } catch (const std::runtime_error &error) {
            err_ << "latency-sweep: " << error.what() << '\n';
            return ExitStatus::refused;
        }
        if (ending != MatrixEnding::done) {
            const AfterJob after = ending == MatrixEnding::interrupted ? AfterJob::interrupted : AfterJob::failed;
            err_ << stop_line(after, "", "", kept);
            err_ << resume_line("matrix", settings_.json_path, settings_.launcher_given);
            return after == AfterJob::interrupted ? ExitStatus::interrupted : ExitStatus::runs_failed;
        }
        const ExitStatus status = judge();
        say_written(written_, err_);
        return status;
    }

private:
    // Every output checked and locked, before the resumed file is read (a second matrix on it stops here, naming
    // the first); then the pairs with the runs the resumed file has. nullopt to go on, or the exit status with a
    // message.
    std::optional<ExitStatus> open_files()
    {
        const std::string csv_path = csv_file(settings_);
        // A CSV resumed beside another --csv is read, not written: no output may be it, and it is locked beside them.
        const std::string resumed_apart =
            settings_.resume_path == csv_path || settings_.resume_path == settings_.json_path ? std::string()
                                                                                              : settings_.resume_path;
        try {
            if (!resumed_apart.empty()) {
                check_distinct_files({{"--resume", resumed_apart},
                                      {"--json", settings_.json_path},
                                      {"--markdown", settings_.markdown_path},
                                      {"-o", settings_.heatmap_path}});
            }
        } catch (const std::exception &error) {
            err_ << "latency-sweep: " << error.what() << '\n';
            return ExitStatus::refused;
        }
        locks_ = lock_outputs({{settings_.csv_path.empty() ? "--resume" : "--csv", csv_path},
                               {"--json", settings_.json_path},
                               {"--markdown", settings_.markdown_path},
                               {"-o", settings_.heatmap_path},
                               {"--summary", settings_.summary_path}},
                              err_, {{"--resume", resumed_apart}});
        if (!locks_) {
            return ExitStatus::refused;
        }
        try {
            pairs_ = matrix_pairs(settings_, earlier_loop_, err_);
        } catch (const interrupt::Interrupted &) {
            err_ << "latency-sweep: interrupted while reading " << settings_.resume_path << '\n';
            return ExitStatus::interrupted;
        } catch (const std::exception &error) {
            err_ << "latency-sweep: " << error.what() << '\n';
            return ExitStatus::refused;
        }
        return std::nullopt;
    }

    // With looks (--first-repeats below --repeats), the matrix measures until each pair can say.
    bool looking() const { return settings_.first_repeats > 0 && settings_.first_repeats < settings_.repeats; }
    LookRule look_rule() const { return looking() ? looks_.rule(seen_slow_) : LookRule{}; }

    // The rounds that bring each pair to `wanted_` runs: the runs still to measure, in passes over the pairs that
    // need more (each pair's missing runs counted up to the most any pair wants).
    std::vector<MatrixRound> rounds_to_wanted() const
    {
        const std::size_t most = wanted_.empty() ? 0 : *std::max_element(wanted_.begin(), wanted_.end());
        std::vector<int> done;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            const std::size_t has = pairs_[k].runs.size();
            done.push_back(static_cast<int>(most - (wanted_[k] > has ? wanted_[k] - has : 0)));
        }
        return build_rounds(
            {settings_.nodes.size(), unordered_index_pairs(settings_.nodes.size()), done, static_cast<int>(most),
             settings_.sequential ? RunOrder::sequential : RunOrder::interleaved, settings_.concurrent});
    }

    // The rounds of the runs still to measure, said when resuming: every pair's --repeats, or with looks, what its
    // next look needs (a resumed pair that can already say needs none; one stopped within a pass, that pass's).
    void plan_rounds()
    {
        left_out_.assign(pairs_.size(), 0);
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            left_out_[k] = excluded(settings_, pairs_[k]) ? 1 : 0;
        }
        if (looking()) {
            looks_ = plan_matrix_looks(static_cast<std::size_t>(settings_.first_repeats),
                                       static_cast<std::size_t>(settings_.repeats),
                                       static_cast<std::size_t>(settings_.first_repeats));
            // A resumed matrix's looks made again from its runs: the pairs seen slow in their first pass, and the
            // pass it was stopped in.
            LooksSoFar so_far = replay_looks(looks_, settings_.nodes, pairs_, settings_.threshold, left_out_);
            seen_slow_ = std::move(so_far.seen_slow);
            wanted_ = std::move(so_far.wanted);
        } else {
            wanted_.clear();
            for (std::size_t k = 0; k < pairs_.size(); ++k) {
                wanted_.push_back(left_out_[k]
                                      ? pairs_[k].runs.size()
                                      : std::max(pairs_[k].runs.size(), static_cast<std::size_t>(settings_.repeats)));
            }
        }
        rounds_ = rounds_to_wanted();
        if (settings_.resume_path.empty()) {
            return;
        }
        std::size_t runs_to_go = 0;
        for (const MatrixRound &round : rounds_) {
            runs_to_go += round.runs.size();
        }
        std::size_t complete = 0;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            complete += !left_out_[k] && pairs_[k].runs.size() >= wanted_[k] ? 1 : 0;
        }
        err_ << fmt::format("latency-sweep: {} of {} pairs complete in {}; {} runs to go\n", complete, pairs_.size(),
                            settings_.resume_path, runs_to_go);
    }

    // After a pass with looks: the pairs judged, and the runs each wants at the next look; false when none wants
    // more. A pair the pass did not bring to its runs (not placed) is left out from here on.
    bool plan_next_pass()
    {
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            left_out_[k] = left_out_[k] || pairs_[k].runs.size() < wanted_[k];
        }
        const MatrixJudgement judged = judge_matrix(settings_.nodes, pairs_, settings_.threshold, look_rule());
        std::vector<std::size_t> next = runs_wanted(looks_, judged, pairs_, left_out_);
        mark_seen_slow(looks_, judged, pairs_, seen_slow_);
        std::size_t going_on = 0, runs = 0, at = 0;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            if (next[k] > pairs_[k].runs.size()) {
                ++going_on;
                runs += next[k] - pairs_[k].runs.size();
                at = std::max(at, next[k]);
            }
        }
        if (going_on == 0) {
            return false;
        }
        err_ << fmt::format("latency-sweep: {} of {} pairs cannot say yet ({} typical, {} slow so far): {} more, up "
                            "to {} runs a pair\n",
                            going_on, pairs_.size(), judged.report.typical, judged.report.slow.size(),
                            counted(runs, "run"), at);
        wanted_ = std::move(next);
        rounds_ = rounds_to_wanted();
        return true;
    }

    // The reporters told the context and the resumed file's runs, then the runs still missing measured by the
    // engine; `kept` gets the note of the files that kept the runs.
    MatrixEnding measure(std::string &kept)
    {
        Reporters<MatrixRecord> reporters = matrix_reporters(settings_, out_, judgement_);
        if (more_) {
            reporters.push_back(std::move(more_));
        }
        kept = kept_note("every completed run", reporters.files());
        reporters.begin(context());
        for (std::size_t i = 0; i < pairs_.size(); ++i) {
            if ((i & 4095) == 0) {
                interrupt::check();
            }
            PairRecord so_far{pairs_[i].a, pairs_[i].b, pairs_[i].size, {}};
            for (const PairRun &run : pairs_[i].runs) {
                so_far.runs.push_back(run);
                reporters.add(MatrixRecord{i, so_far, true, "", "", 0, 0});
            }
        }
        // The files written whole, the resumed runs in them, before anything is measured; a matrix with nothing
        // left to measure (a redraw) writes them once, at its finish.
        if (!rounds_.empty()) {
            reporters.start();
        }
        JobLoop jobs(settings_.timeout, false, ExitStatus::runs_failed, err_);
        std::int64_t loop = settings_.loop ? 0 : earlier_loop_;
        MatrixEnding ending = MatrixEnding::done;
        for (bool measuring = !rounds_.empty(); measuring && ending == MatrixEnding::done;) {
            ending = engine_->measure(pairs_, rounds_, wanted_, loop, reporters, jobs, err_);
            // The later passes keep the loop the first found, so that every run of the matrix is measured alike.
            for (const PairRecord &pair : pairs_) {
                loop = loop == 0 && !settings_.loop && !pair.runs.empty() ? pair.runs.front().loop : loop;
            }
            measuring = ending == MatrixEnding::done && looking() && plan_next_pass();
        }
        jobs.say_ended_after_result();
        // Judged once, for every reporter and the heatmap; a signal from here on (the one that ended the measuring
        // has been answered) ends the tool, the files as complete as they were.
        interrupt::mark();
        judgement_ = judge_matrix(settings_.nodes, pairs_, settings_.threshold, look_rule());
        if (settings_.tails) {
            judge_matrix_tails(*judgement_, pairs_, settings_.threshold);
        }
        reporters.finish(ending == MatrixEnding::done     ? "complete"
                         : ending == MatrixEnding::failed ? "failed"
                                                          : "interrupted");
        written_ = reporters.files();
        kept = kept_note("every completed run", written_);
        return ending;
    }

    // The files' context: the settings, the engine, and the MPI library placed as the first pair measured is. A
    // resumed JSON with nothing left to measure (a redraw) keeps its own: when, where and under what load the matrix
    // was measured, its library and settings; only the files written are those of now.
    nlohmann::json context() const
    {
        if (rounds_.empty() && !settings_.resume_path.empty() && settings_.resume_path == settings_.json_path &&
            std::filesystem::exists(settings_.resume_path)) {
            nlohmann::json recorded = read_matrix_json_document(settings_.resume_path);
            for (const char *result : {"status", "runs", "unplaced", "failed", "pairs", "verdicts"}) {
                recorded.erase(result);
            }
            recorded["files"] = matrix_context(settings_, launcher_.version_line, MpiLibrary{}, engine_kind())["files"];
            return recorded;
        }
        const auto probed = std::find_if(pairs_.begin(), pairs_.end(),
                                         [&](const PairRecord &pair) { return !excluded(settings_, pair); });
        const MpiLibrary library =
            rounds_.empty() || probed == pairs_.end() ? MpiLibrary{"", "nothing measured"} : engine_->library(*probed);
        return matrix_context(settings_, launcher_.version_line, library, engine_kind());
    }

    // After a whole matrix: the heatmap (added to the files written), then the status: runs_failed when a pair could
    // not be placed, unclear with --fail-unclear when a pair is unclear.
    ExitStatus judge()
    {
        if (!settings_.heatmap_path.empty()) {
            const bool tail = settings_.heatmap_shows_tail && judgement_->tails;
            const std::optional<OutlierReport> tails =
                tail ? std::optional<OutlierReport>(tails_as_outlier_report(*judgement_)) : std::nullopt;
            if (const ExitStatus drawn =
                    draw_heatmap(settings_.nodes, tail ? *tails : judgement_->report, settings_.heatmap_path,
                                 node_noun(settings_.kind), err_,
                                 settings_.heatmap_by_figure ? HeatmapOrder::figure : HeatmapOrder::listed,
                                 tail ? HeatmapShows::tail : HeatmapShows::figure);
                drawn != ExitStatus::success) {
                return drawn;
            }
            written_.push_back(settings_.heatmap_path);
        }
        bool any_unplaced = false;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            any_unplaced = any_unplaced ||
                           (!excluded(settings_, pairs_[k]) && (left_out_[k] || pairs_[k].runs.size() < wanted_[k]));
        }
        if (any_unplaced) {
            return ExitStatus::runs_failed;
        }
        return settings_.fail_unclear && !judgement_->report.pairs.empty() && judgement_->report.unclear > 0
                   ? ExitStatus::unclear
                   : ExitStatus::success;
    }

    const MatrixSettings &settings_;
    const ChooseMatrixEngine &choose_;
    std::unique_ptr<Reporter<MatrixRecord>> more_;  // a reporter of the caller's, after the matrix's own
    std::ostream &out_;
    std::ostream &err_;
    std::unique_ptr<OutputLocks> locks_;  // held to the end: no other instance writes these files meanwhile
    std::vector<PairRecord> pairs_;
    std::int64_t earlier_loop_ = 0;     // the resumed file's loop
    std::vector<MatrixRound> rounds_;   // of the pass to measure
    std::vector<std::size_t> wanted_;   // per pair, the runs it has when that pass ends
    std::vector<char> left_out_;        // per pair: not measured more (an excluded node, not placed)
    MatrixLooks looks_;                 // with --first-repeats, the looks at each pair's runs
    std::vector<char> seen_slow_;       // per pair: slow in its first pass, measured again since
    std::vector<std::string> written_;  // the files the matrix wrote, said at its end
    MatrixJudgementSlot judgement_;     // the matrix judged once, when it ends
    LauncherIdentity launcher_;
    std::unique_ptr<PairsEngine> engine_;  // chosen once there are runs to measure

    // The engine's kind for the JSON: the one chosen, or `runs` while none is (nothing left to measure).
    MatrixEngine engine_kind() const { return engine_ ? engine_->kind() : MatrixEngine::runs; }
};

}  // namespace

ExitStatus run_matrix(const MatrixSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    return run_matrix_on(settings, choose_matrix_engine, nullptr, out, err);
}

ExitStatus run_matrix_on(const MatrixSettings &settings, const ChooseMatrixEngine &choose,
                         std::unique_ptr<Reporter<MatrixRecord>> more, std::ostream &out, std::ostream &err)
{
    return MatrixVerb(settings, choose, std::move(more), out, err).run();
}

}  // namespace sweep
