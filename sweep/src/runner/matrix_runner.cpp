/*
 * Measures the latency between the nodes of each pair by launching the benchmark once per run, and
 * turns the outcome into an exit status. run_matrix checks the output paths, loads earlier runs
 * from a resumed file, schedules what is left and hands it to MatrixRun, which checks placement,
 * runs the jobs and feeds the reporters. The vector of PairRecord is shared state: a pair's index
 * in it identifies the pair in the schedule and in the records, so its order must hold until
 * measuring ends. The launcher is checked before MatrixRun places a pair, because placing needs a
 * known launcher family.
 */
#include "runner/matrix_runner.hpp"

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
#include "runner/rankfile.hpp"
#include "runner/run_limit.hpp"
#include "runner/schedule.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace sweep {
namespace {

// The word goes into messages and table headings and is also stored as the "kind" option of the
// context, so changing it changes what the files contain as well as what is printed.
std::string noun(NodeKind kind)
{
    return kind == NodeKind::core ? "core" : "host";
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
    // Pairs start without runs, and this order fixes the index by which the schedule and the
    // reporters refer to them.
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
    for (const PairRecord &earlier : read_matrix_csv(file)) {
        // Relies on the reader giving each pair at least one run, since the size message below
        // points at the line of the first.
        const PairRun &first = earlier.runs.front();
        const auto differs = [&](const std::string &what, const std::string &was, const std::string &now) {
            return InputError(file, first.line,
                              fmt::format("measured with {} {}, but this matrix has {} {}: resume it with the same "
                                          "settings, or start a new file",
                                          what, was, what, now));
        };
        if (earlier.size != settings.size) {
            throw differs("--size", std::to_string(earlier.size), std::to_string(settings.size));
        }
        for (const PairRun &run : earlier.runs) {
            if (run.skip != settings.skip) {
                throw InputError(file, run.line,
                                 fmt::format("measured with a skip of {}, but this matrix has {}: resume it with the "
                                             "same settings, or start a new file",
                                             run.skip, settings.skip));
            }
            // An explicit --loop is compared with each run. Without one, the check below compares
            // the runs with each other instead, so the file has to agree with itself.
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
            // A loop of 0 means that no run has been seen yet, so loop_line stays at the first run
            // of the file and the mismatch message can quote it.
            if (loop == 0) {
                loop_line = run.line;
            }
            loop = run.loop;
        }
        if (static_cast<int>(earlier.runs.size()) > settings.repeats) {
            // Indexes are zero-based, so runs[repeats] is the first run too many: with --repeats
            // 15 and 17 runs in the file, the message points at the line of runs[15], the
            // sixteenth.
            throw InputError(file, earlier.runs[static_cast<std::size_t>(settings.repeats)].line,
                             fmt::format("pair {},{} has {} runs, beyond --repeats {}", earlier.a, earlier.b,
                                         earlier.runs.size(), settings.repeats));
        }
        // A pair with a node outside this matrix matches nothing here and its runs are left out,
        // although it had to pass the checks above like the others. The matched pair keeps this
        // matrix's own order of a and b, even if the file has them swapped.
        for (PairRecord &pair : pairs) {
            if ((pair.a == earlier.a && pair.b == earlier.b) || (pair.a == earlier.b && pair.b == earlier.a)) {
                pair.runs = earlier.runs;
            }
        }
    }
    return pairs;
}

// Gathers what the reporters are given about the conditions of the measurement. It needs the
// launcher version and the MPI library from the caller, who may pass an empty version with a note
// when nothing is measured.
nlohmann::json matrix_context(const MatrixSettings &settings, const std::string &launcher_version,
                              const MpiLibrary &library)
{
    // The options record what was asked for, so an automatic loop appears as "auto" here; the
    // number it came to is stored with the runs.
    nlohmann::json context = {{"tool", "latency-sweep matrix"},
                              {"tool_version", version_line("latency-sweep")},
                              {"date", utc_timestamp()},
                              {"machine", machine_facts()},
                              {"transport_variables", transport_variables(settings.launcher)},
                              {"mpi_library", library.version},
                              {"host", host_name()},
                              {"launcher", settings.launcher},
                              {"launcher_version", launcher_version},
                              {"options",
                               {{"kind", noun(settings.kind)},
                                {"nodes", settings.nodes},
                                {"size", settings.size},
                                {"repeats", settings.repeats},
                                {"loop", settings.loop ? nlohmann::json(*settings.loop) : nlohmann::json("auto")},
                                {"skip", settings.skip},
                                {"threshold", settings.threshold},
                                {"latency", settings.latency},
                                {"resume", settings.resume_path},
                                {"sequential", settings.sequential}}}};
    if (!library.note.empty()) {
        context["mpi_library_note"] = library.note;
    }
    // Core nodes are kept as text in the settings and converted here, so each must begin with a
    // number that fits an int; std::stoi throws otherwise. Hosts have no such list.
    if (settings.kind == NodeKind::core) {
        std::vector<int> cores;
        for (const std::string &node : settings.nodes) {
            cores.push_back(std::stoi(node));
        }
        context["rank_cores"] = cores;
    }
    return context;
}

// A matrix expected to take longer than this is announced with a warning.
constexpr std::chrono::minutes long_matrix{3};

// What the measuring ended with.
enum class Ending { done, failed, interrupted };

// Carries out a schedule and keeps what is learned on the way: the loop in use, the time limits,
// and whether the expected time has been announced. It holds references to the settings, the
// reporters and the error stream, so these must outlive it.
class MatrixRun {
public:
    MatrixRun(const MatrixSettings &settings, LauncherFamily family, Reporter<MatrixRecord> &reporters,
              std::ostream &err)
        : settings_(settings), family_(family), reporters_(reporters), err_(err)
    {}

    // The loop of a resumed file's runs, which the runs measured now keep to (--loop auto).
    void use_loop(std::int64_t loop) { loop_ = loop; }

    // The MPI library, from latency-mpi-version placed as `pair`'s ranks would be.
    MpiLibrary probe_library(const PairRecord &pair) const
    {
        const std::string probe = mpi_version_probe_path();
        // A missing or non-executable probe gives an empty version and a note rather than an
        // error: the library's identity is extra information, and the matrix can be measured
        // without it.
        if (::access(probe.c_str(), X_OK) != 0) {
            return {"", fmt::format("{} is not there", probe)};
        }
        std::vector<std::string> argv = pair_job(pair).words;
        argv.push_back(probe);
        return probe_mpi_library(argv);
    }

    // Runs `order` over `pairs`, checking each pair's placement before its first run here; a pair that cannot be
    // placed gets no run and is reported unplaced.
    Ending measure(std::vector<PairRecord> &pairs, const std::vector<ScheduledRun> &order)
    {
        // These three are indexed like `pairs`, as is ScheduledRun::item. They hold for this call
        // alone, so a pair with runs from a resumed file has its placement checked again before it
        // gets more.
        std::vector<char> checked(pairs.size(), 0);
        std::vector<char> placed(pairs.size(), 0);
        std::vector<char> to_probe(pairs.size(), 0);
        for (const ScheduledRun &slot : order) {
            to_probe[slot.item] = 1;
        }
        // Counts pairs, not runs: a pair scheduled 15 times needs one placement check. With 2
        // unfinished pairs lacking 3 runs each, the progress total is 6 runs plus 2 checks, which
        // is 8 steps.
        const auto probes = static_cast<std::size_t>(std::count(to_probe.begin(), to_probe.end(), 1));
        Progress progress(err_, order.size() + probes, is_terminal(2));
        // Clears the progress line first so that the message does not run into it, and sets
        // announced_ so that the first finished run does not announce again after a calibration
        // has.
        const auto announce = [&](std::size_t runs_done, std::chrono::duration<double> run_time,
                                  const std::string &source) {
            progress.clear();
            announced_ = true;
            announce_time(pairs.size(), probes, order.size(), runs_done, run_time, source);
        };
        std::size_t step = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t i = order[k].item;
            PairRecord &pair = pairs[i];
            const std::string where =
                fmt::format("run {}/{}: {} {} and {}", k + 1, order.size(), noun(settings_.kind), pair.a, pair.b);
            // Built anew for each slot because the pairs share one rankfile: in an interleaved
            // order the previous slot usually belonged to another pair, and its contents would
            // place the ranks on the wrong nodes.
            const PairJob job = pair_job(pair);
            if (!checked[i]) {
                checked[i] = 1;
                progress.show(where + ", placement", step++);
                const auto probe_start = std::chrono::steady_clock::now();
                const std::string problem =
                    check_placement(family_, settings_.kind, job, settings_.where, limit_.launch());
                // Zero stands for "not timed yet", so the first check sets the time and later ones
                // leave it. The estimate uses it for the checks still to come.
                if (check_time_.count() == 0.0) {
                    check_time_ = std::chrono::steady_clock::now() - probe_start;
                }
                // Comes before the problem is looked at, because Ctrl-C can itself make the check
                // fail; a pair would then be reported as unplaceable when the check was merely cut
                // short.
                if (interrupt::requested()) {
                    progress.clear();
                    return Ending::interrupted;
                }
                placed[i] = problem.empty();
                // The limits learn from a launch that worked; how long a failed check took says
                // little about how long a good one needs.
                if (placed[i]) {
                    limit_.learn_launch(std::chrono::steady_clock::now() - probe_start);
                }
                if (!problem.empty()) {
                    progress.clear();
                    err_ << fmt::format("latency-sweep: {} cannot be placed, not measured: {}\n",
                                        pair_name(settings_.kind, pair), problem);
                    reporters_.add(MatrixRecord{i, pair, false, problem});
                }
            }
            if (!placed[i]) {
                // The skipped run still counts as a step, so the progress reaches its total. A
                // pair with 15 runs that cannot be placed uses 1 step for the check and 15 for its
                // runs.
                ++step;
                continue;
            }
            progress.show(where, step++);
            const JobResult result = run_benchmark(job, [&](std::chrono::duration<double> run_time) {
                announce(0, run_time, "the first pair's calibration");
            });
            // Interruption is tested before failure, so a job killed by Ctrl-C does not end the
            // matrix as failed. A run that finished while the request came in is not recorded
            // either.
            if (result.status == JobStatus::interrupted || interrupt::requested()) {
                progress.clear();
                return Ending::interrupted;
            }
            // A failed run ends the whole matrix, unlike a failed placement, which costs that pair
            // alone.
            if (!result.ok()) {
                progress.clear();
                err_ << "latency-sweep: " << result.message(pair_name(settings_.kind, pair));
                return Ending::failed;
            }
            // loop_ is read after run_benchmark returns, since the calibration in there may have
            // just set it. The run joins the pair before the reporters are told, so their record
            // holds all of the pair's runs up to this one.
            pair.runs.push_back(PairRun{loop_, result.latency_us, result.ended_after_result, settings_.skip, 0});
            reporters_.add(MatrixRecord{i, pair, false, ""});
            // Reached without an announcement when the loop was known beforehand, from --loop or a
            // resumed file, as no calibration took place. One run is then already behind us, hence
            // the 1.
            if (!announced_) {
                announce(1, result.wall, "the first run");
            }
        }
        progress.clear();
        return Ending::done;
    }

    // The jobs ended after their result line, trial runs included.
    std::size_t ended_after_result() const { return ended_after_result_; }

private:
    // Puts together the words that start a pair's ranks: the launcher's own words, then the flags
    // its family needs, then the placement. The program and its arguments are appended by the
    // caller. Although const, it rewrites the shared rankfile, so a job has to be used before the
    // next one is built.
    PairJob pair_job(const PairRecord &pair) const
    {
        // Dereferenced below without a test: check_programs has already refused a launcher for
        // which place_pair gives nothing.
        const std::optional<Placement> placement =
            place_pair(family_, settings_.kind, pair.a, pair.b, rankfile_.path());
        if (!placement->rankfile.empty()) {
            rankfile_.write(placement->rankfile);
        }
        PairJob job{settings_.launcher, pair.a, pair.b, placement->rankfile};
        // The flags depend on whether the effective user is root, and they go before the placement
        // words.
        for (const std::string &word : launcher_preflags(family_, ::geteuid() == 0)) {
            job.words.push_back(word);
        }
        job.words.insert(job.words.end(), placement->words.begin(), placement->words.end());
        return job;
    }

    // The one way a benchmark job is started here, for trial and real runs alike, so both are
    // counted and both teach the limits.
    JobResult run_with_loop(const PairJob &job, std::int64_t loop)
    {
        JobRequest request;
        request.argv = job.words;
        request.argv.push_back(settings_.latency);
        for (const std::string &arg : benchmark_args(loop, settings_.size, settings_.skip)) {
            request.argv.push_back(arg);
        }
        request.expected_size = settings_.size;
        // The limit is asked for before the job and taught after it, so a job is bounded by what
        // earlier launches and jobs showed, not by its own time.
        request.timeout = limit_.job(loop, settings_.size);
        JobResult result = run_job(request);
        ended_after_result_ += result.ended_after_result ? 1 : 0;
        limit_.learn_job(loop, settings_.size, result);
        if (result.status == JobStatus::timed_out) {
            // Adds the limit's explanation to the reason, so that the message for a timed-out job
            // also says which limit it ran into.
            result.reason += limit_.note();
        }
        return result;
    }

    // --loop auto: a short trial run on the first pair measured sets the loop for every pair, so that all pairs
    // are measured alike. `calibrated` hears the time a run is expected to take, before the first one.
    template <typename Calibrated>
    JobResult run_benchmark(const PairJob &job, Calibrated &&calibrated)
    {
        // Settles the loop on the first call. A loop taken over from a resumed file is already
        // nonzero and is left alone, as is one found by an earlier calibration.
        if (loop_ == 0 && settings_.loop) {
            loop_ = *settings_.loop;
        }
        if (loop_ == 0) {
            const JobResult trial = run_with_loop(job, matrix_trial_loop);
            // A failed trial is returned as if it were the run itself, so measure treats it as any
            // failed or interrupted job. A successful one is not recorded, because its loop
            // differs from the one the matrix will use.
            if (!trial.ok()) {
                return trial;
            }
            // The latency is doubled before the loop is fitted to the window: a trial at 1.5 us
            // passes 3.0. A larger window or a faster pair therefore asks for more iterations.
            loop_ = loop_for_window(2.0 * trial.latency_us, settings_.window);
            // The trial's wall time belongs to the trial's loop, so it cannot be multiplied up as
            // it is. The launch overhead is taken out of it first and then combined with the loop
            // just chosen.
            const auto overhead = launch_overhead(trial.wall, matrix_trial_loop, settings_.skip, trial.latency_us);
            calibrated(expected_job_time(overhead, loop_, settings_.skip, trial.latency_us));
        }
        return run_with_loop(job, loop_);
    }

    // Before the matrix goes on: how many pairs, runs and checks, and the time they are expected to take; a
    // warning when that is more than a few minutes.
    void announce_time(std::size_t pairs, std::size_t checks, std::size_t runs, std::size_t runs_done,
                       std::chrono::duration<double> run_time, const std::string &source) const
    {
        // One check is taken off because the first is over by the time this is called. With 6
        // pairs and 15 repeats, after a first run of 0.5 s and a check of 0.4 s, 89 runs and 5
        // checks are left: 44.5 s plus 2 s, about 46.5 s. The test for zero keeps the unsigned
        // subtraction from wrapping.
        const auto left = run_time * static_cast<double>(runs - runs_done) +
                          check_time_ * static_cast<double>(checks > 0 ? checks - 1 : 0);
        const auto counted = [](std::size_t n, const std::string &thing) {
            return fmt::format("{} {}{}", n, thing, n == 1 ? "" : "s");
        };
        // When every pair needs a check the matrix is described in full, as in "6 pairs of 4
        // cores"; when a resumed file has completed some, it reads "2 of 6 pairs to go".
        const std::string what = checks == pairs ? fmt::format("{} of {} {}s", counted(pairs, "pair"),
                                                               settings_.nodes.size(), noun(settings_.kind))
                                                 : fmt::format("{} of {} pairs to go", checks, pairs);
        err_ << fmt::format("latency-sweep: {}: {} and {}, about {} (from {})\n", what, counted(runs, "run"),
                            counted(checks, "placement check"), format_duration(left), source);
        if (left > long_matrix) {
            err_ << fmt::format("latency-sweep: warning: this matrix takes about {}; fewer {}s, fewer --repeats or a "
                                "shorter --window-ms take less; Ctrl-C stops it with every run done in the files, "
                                "and --resume FILE.csv carries on\n",
                                format_duration(left), noun(settings_.kind));
        }
    }

    const MatrixSettings &settings_;
    LauncherFamily family_;
    Reporter<MatrixRecord> &reporters_;
    std::ostream &err_;
    // One file for the whole run, rewritten by pair_job whenever a placement needs it.
    Rankfile rankfile_;
    RunLimit limit_{settings_.timeout};
    // 0 until the loop is known; from then on the same value serves all pairs.
    std::int64_t loop_ = 0;
    bool announced_ = false;                       // the expected time is said once
    std::chrono::duration<double> check_time_{0};  // the first placement check's
    std::size_t ended_after_result_ = 0;
};

// The launcher's identity, or a message and exit status 2 when the programs or the launcher are unusable (130 when
// Ctrl-C arrived while the launcher was asked its --version).
int check_programs(const MatrixSettings &settings, LauncherIdentity &launcher, std::ostream &err)
{
    const std::pair<const char *, const std::string *> programs[] = {{"the benchmark", &settings.latency},
                                                                     {"the placement probe", &settings.where}};
    for (const auto &[what, program] : programs) {
        if (const std::string problem = not_runnable(*program); !problem.empty()) {
            // The two pointers are compared by address, so the hint about --latency appears for
            // the benchmark and not for the probe, even if both paths had the same text.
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
    // A trial placement of nodes "0" and "1" without a rankfile path: whether there is a result is
    // what counts, and its words are thrown away. MatrixRun depends on this having succeeded.
    if (!place_pair(launcher.family, settings.kind, "0", "1", "")) {
        err << fmt::format("latency-sweep: cannot place ranks with {}: its --version output is that of none of "
                           "MPICH's Hydra, Open MPI or Slurm's srun, the launchers whose placement this tool knows\n",
                           settings.launcher.front());
        return 2;
    }
    return 0;
}

Reporters<MatrixRecord> matrix_reporters(const MatrixSettings &settings, std::ostream &out)
{
    Reporters<MatrixRecord> reporters;
    reporters.push_back(
        matrix_table_reporter(out, settings.nodes, settings.size, noun(settings.kind), settings.threshold));
    // Without --csv the new runs go into the resumed file. The reporter is told when its target is
    // that file, since the earlier runs are already in it.
    const std::string csv_path = settings.csv_path.empty() ? settings.resume_path : settings.csv_path;
    if (!csv_path.empty()) {
        reporters.push_back(matrix_csv_reporter(csv_path, csv_path == settings.resume_path));
    }
    if (!settings.json_path.empty()) {
        reporters.push_back(matrix_json_reporter(settings.json_path));
    }
    if (!settings.markdown_path.empty()) {
        reporters.push_back(matrix_markdown_reporter(settings.markdown_path, settings.nodes, settings.size,
                                                     noun(settings.kind), settings.threshold));
    }
    return reporters;
}

// "; every completed run is in m.csv and m.json", naming only the files that are there; "" without any.
std::string kept_in(const MatrixSettings &settings)
{
    std::vector<std::string> files;
    const std::string csv_path = settings.csv_path.empty() ? settings.resume_path : settings.csv_path;
    for (const std::string &path : {csv_path, settings.json_path}) {
        // The overload with an error code is used so that a path that cannot be examined is left
        // out of the message instead of throwing while the matrix is being stopped.
        std::error_code error;
        if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
            files.push_back(path);
        }
    }
    if (files.empty()) {
        return "";
    }
    return fmt::format("; every completed run is in {}", fmt::join(files, " and "));
}

}  // namespace

// Returns 0 when each pair has its repeats, 1 when a run failed or a pair stayed short, 2 when the
// settings, files or programs cannot be used, and the interrupt status after Ctrl-C. A failure to
// draw the heatmap returns that step's own status.
int run_matrix(const MatrixSettings &settings, std::ostream &out, std::ostream &err)
{
    // Installed before anything is launched, so that Ctrl-C during the launcher's --version is
    // already noticed and turned into an orderly end.
    interrupt::install();
    std::vector<PairRecord> pairs;
    std::int64_t earlier_loop = 0;
    try {
        const std::string csv_path = settings.csv_path.empty() ? settings.resume_path : settings.csv_path;
        check_distinct_files({{settings.csv_path.empty() ? "--resume" : "--csv", csv_path},
                              {"--json", settings.json_path},
                              {"--markdown", settings.markdown_path},
                              {"-o", settings.heatmap_path}});
        // With a separate --csv the resumed file is input alone and was not part of the check
        // above; this one keeps the other outputs from being written over it.
        if (!settings.resume_path.empty() && csv_path != settings.resume_path) {
            check_distinct_files({{"--resume", settings.resume_path},
                                  {"--json", settings.json_path},
                                  {"--markdown", settings.markdown_path},
                                  {"-o", settings.heatmap_path}});
        }
        for (const std::string &path : {csv_path, settings.json_path, settings.markdown_path}) {
            if (!path.empty()) {
                check_writable(path);  // every file, before any of them is touched
            }
        }
        pairs = matrix_pairs(settings, earlier_loop, err);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    // The number of runs each pair already has, in the order of `pairs`. With --repeats 15, a pair
    // with 6 leaves 9 to schedule, and one with 15 leaves none.
    std::vector<int> done;
    for (const PairRecord &pair : pairs) {
        done.push_back(static_cast<int>(pair.runs.size()));
    }
    const std::vector<ScheduledRun> order = build_schedule(
        {done, settings.repeats, settings.sequential ? RunOrder::sequential : RunOrder::interleaved, false, 0});
    if (!settings.resume_path.empty()) {
        const auto complete = std::count_if(pairs.begin(), pairs.end(), [&](const PairRecord &pair) {
            return static_cast<int>(pair.runs.size()) >= settings.repeats;
        });
        err << fmt::format("latency-sweep: {} of {} pairs complete in {}; {} runs to go\n", complete, pairs.size(),
                           settings.resume_path, order.size());
    }

    LauncherIdentity launcher;
    // With nothing left to run, no launcher or benchmark is needed, so a complete file can be
    // reported and drawn again on a machine without them. The identity then stays at its defaults.
    if (!order.empty()) {
        if (const int status = check_programs(settings, launcher, err); status != 0) {
            return status;
        }
    }

    Ending ending = Ending::done;
    try {
        Reporters<MatrixRecord> reporters = matrix_reporters(settings, out);
        MatrixRun run(settings, launcher.family, reporters, err);
        if (!settings.loop && earlier_loop > 0) {
            run.use_loop(earlier_loop);
        }
        // The first pair stands for the matrix here, even if its own runs are complete. An empty
        // schedule starts no probe, because the programs were not checked in that case.
        const MpiLibrary library =
            order.empty() ? MpiLibrary{"", "nothing measured"} : run.probe_library(pairs.front());
        reporters.begin(matrix_context(settings, launcher.version_line, library));
        // Replays the earlier runs before measuring starts, growing the pair by one run per record
        // as measure does: a pair with 3 earlier runs gives records holding 1, 2 and 3 runs. The
        // flag set to true tells these from runs measured now.
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            PairRecord so_far{pairs[i].a, pairs[i].b, pairs[i].size, {}};
            for (const PairRun &run : pairs[i].runs) {
                so_far.runs.push_back(run);
                reporters.add(MatrixRecord{i, so_far, true, ""});
            }
        }
        if (!order.empty()) {
            ending = run.measure(pairs, order);
            err << ended_after_result_note(run.ended_after_result());
        }
        // Also called after a failure or an interruption, so the reporters can close their output
        // with the matching status. An exception skips it and leads to status 2.
        reporters.finish(ending == Ending::done ? "complete" : ending == Ending::failed ? "failed" : "interrupted");
    } catch (const std::runtime_error &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    if (ending == Ending::interrupted) {
        err << "latency-sweep: interrupted" << kept_in(settings) << '\n';
        return interrupt::exit_status;
    }
    if (ending == Ending::failed) {
        err << "latency-sweep: stopped" << kept_in(settings) << '\n';
        return 1;
    }
    // Pairs without a run, such as those that could not be placed, are left out of the heatmap's
    // data. Drawing is reached after a complete ending only, so a stopped matrix leaves no new
    // picture.
    std::vector<PairRecord> measured;
    std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(measured),
                 [](const PairRecord &pair) { return !pair.runs.empty(); });
    if (!settings.heatmap_path.empty()) {
        if (const int drawn = draw_heatmap(settings.nodes, measured, settings.heatmap_path, noun(settings.kind), err);
            drawn != 0) {
            return drawn;
        }
    }
    // Measuring has run its whole schedule at this point, so a pair with fewer runs than --repeats
    // is one that could not be placed. It makes the status 1 although the other pairs were
    // measured.
    const bool any_unplaced = std::any_of(pairs.begin(), pairs.end(), [&](const PairRecord &pair) {
        return pair.runs.size() < static_cast<std::size_t>(settings.repeats);
    });
    return any_unplaced ? 1 : 0;
}

}  // namespace sweep
