#include "runner/program_checks.hpp"

#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/placement.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/matrix_job_engine.hpp"
#include "settings/parsers.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace sweep {
namespace {

// The series' name when --label gives none: the MPI library, as the launcher's family tells it, and the ranks'
// cores when this tool places them ("MPICH on cores 8 and 9"), which tells two series of one machine apart where
// the host name would not; no comma, so that the CSV's label stays one plain field.
std::string default_label(const LauncherIdentity &identity, const std::string &program, const std::vector<int> &cores)
{
    std::string library = family_rules(identity.family).library;
    if (library.empty()) {
        library = std::filesystem::path(program).filename().string();
    }
    return cores.size() == 2 ? fmt::format("{} on cores {} and {}", library, cores[0], cores[1]) : library;
}

// Single round trips are timed in latency-sizes only: --tails needs the one-job engine.
std::optional<ExitStatus> tails_refusal(const SweepSettings &settings, std::ostream &err)
{
    if (settings.tails && !settings.one_job) {
        err << "latency-sweep: --tails times each round trip in latency-sizes, the one-job engine: it needs "
               "--engine job (the built-in launcher, or Hydra's or Open MPI's words, and no --latency)\n";
        return ExitStatus::refused;
    }
    return std::nullopt;
}

// Whether the one-job engine measures: `engine` as given ("" for the default) against the launcher's family: a job
// takes its runs on the first rank's standard input, which Hydra and Open MPI forward. By default it measures under
// the built-in launcher (this host; run by run it measures what one launch a run does, in a tenth of the time:
// docs/figures.md), and one launch a run measures under launcher words of one's own, whose hosts need not have
// latency-sizes, and where latency-sizes is not beside this tool. `whose_job` begins the refusal's reason ("the one
// job", "each side's job"). An exit status when the engine asked for is refused.
std::optional<ExitStatus> choose_one_job(const std::string &engine, const LauncherIdentity &identity,
                                         const std::string &launcher, bool built_in, const char *whose_job,
                                         std::string &sizes_program, bool &one_job, std::ostream &err)
{
    sizes_program = beside_this_tool("latency-sizes");
    const bool forwards_input = family_rules(identity.family).input_to_first_rank;
    if (engine.empty()) {
        std::ostringstream unused;
        one_job = built_in && forwards_input && !program_refusal(sizes_program, "--engine job", unused);
        return std::nullopt;
    }
    one_job = engine == "job";
    if (one_job && !forwards_input) {
        err << fmt::format("latency-sweep: --engine job with {}: {} takes its runs on the first rank's standard "
                           "input, which only MPICH's Hydra and Open MPI are known to forward; use --engine runs\n",
                           launcher, whose_job);
        return ExitStatus::refused;
    }
    if (one_job) {
        return program_refusal(sizes_program, "--engine job", err);
    }
    return std::nullopt;
}

// run's engine.
std::optional<ExitStatus> choose_engine(SweepSettings &settings, const LauncherIdentity &identity,
                                        const std::string &launcher, bool built_in, std::ostream &err)
{
    return choose_one_job(settings.engine, identity, launcher, built_in, "the one job", settings.sizes_program,
                          settings.one_job, err);
}

// The one-job engine's checks (runner/matrix_job_engine.hpp): its program, the launcher, and that the launcher can
// start such a job; `automatic` turns into the one-job engine where it can run, else into one launch per run.
ExitStatus job_engine_refusal(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                              std::ostream &err)
{
    if (const std::string problem = not_runnable(settings.job_program); !problem.empty()) {
        if (settings.engine == MatrixEngine::job) {
            err << fmt::format("latency-sweep: the one-job engine's program '{}' {}\n", settings.job_program, problem);
            return ExitStatus::refused;
        }
        engine = MatrixEngine::runs;
        return ExitStatus::success;
    }
    launcher = identify_launcher(settings.launcher.front());
    if (const auto refused = launcher_refusal(launcher, true, err)) {
        return *refused;
    }
    if (const std::string problem = job_engine_problem(launcher.family, settings.kind); !problem.empty()) {
        if (settings.engine == MatrixEngine::job) {
            err << fmt::format("latency-sweep: --engine job with {}: {}\n", settings.launcher.front(), problem);
            return ExitStatus::refused;
        }
        engine = MatrixEngine::runs;
        return ExitStatus::success;
    }
    engine = MatrixEngine::job;
    return ExitStatus::success;
}

}  // namespace

std::optional<ExitStatus> launcher_refusal(const LauncherIdentity &identity, bool need_family, std::ostream &err)
{
    if (identity.interrupted) {
        err << "latency-sweep: " << identity.problem << '\n';
        return ExitStatus::interrupted;
    }
    if (identity.problem.empty()) {
        return std::nullopt;
    }
    if (!identity.found || need_family) {
        err << "latency-sweep: " << identity.problem << '\n';
        return ExitStatus::refused;
    }
    err << "latency-sweep: " << identity.problem << "; going on without its version\n";
    return std::nullopt;
}

std::optional<ExitStatus> program_refusal(const std::string &path, const std::string &option, std::ostream &err)
{
    const std::string problem = path.find('/') == std::string::npos ? "was not found on PATH" : not_runnable(path);
    if (problem.empty()) {
        return std::nullopt;
    }
    err << fmt::format("latency-sweep: the benchmark '{}' {} (see {})\n", path, problem, option);
    return ExitStatus::refused;
}

ExitStatus matrix_program_refusal(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                                  std::ostream &err)
{
    engine =
        settings.latency_given && settings.engine == MatrixEngine::automatic ? MatrixEngine::runs : settings.engine;
    if (engine != MatrixEngine::runs) {
        if (const ExitStatus status = job_engine_refusal(settings, launcher, engine, err);
            status != ExitStatus::success || engine == MatrixEngine::job) {
            return status;
        }
    }
    if (const auto refused = program_refusal(settings.latency, "--latency", err)) {
        return *refused;
    }
    if (const std::string problem = not_runnable(settings.where); !problem.empty()) {
        err << fmt::format("latency-sweep: the placement probe '{}' {}\n", settings.where, problem);
        return ExitStatus::refused;
    }
    launcher = identify_launcher(settings.launcher.front());
    if (const auto refused = launcher_refusal(launcher, true, err)) {
        return *refused;
    }
    if (!place_pair(launcher.family, settings.kind, "0", "1", "")) {
        err << fmt::format("latency-sweep: cannot place ranks with {}: its --version output is that of none of "
                           "{}, the launchers whose placement this tool knows\n",
                           settings.launcher.front(), placing_families());
        return ExitStatus::refused;
    }
    return ExitStatus::success;
}

std::optional<ExitStatus> two_rank_launcher_refusal(const std::vector<std::string> &launcher,
                                                    const std::vector<int> &cores, TwoRankLauncher &result,
                                                    std::ostream &err)
{
    if (!launcher.empty()) {
        result.words.words = launcher;
        result.program = launcher.front();
        result.identity = identify_launcher(result.program);
        return launcher_refusal(result.identity, false, err);
    }
    result.program = built_in_launcher();
    result.identity = identify_launcher(result.program);
    if (const auto refused = launcher_refusal(result.identity, true, err)) {
        return refused;
    }
    const std::vector<int> usable = usable_cores();
    if (const std::string problem = one_cpu_only(usable); !problem.empty()) {
        err << "latency-sweep: " << problem << '\n';
        return ExitStatus::refused;
    }
    const std::vector<int> rank_cores = cores.empty() ? usable : cores;
    result.words = default_launch_words(result.program, result.identity.family, rank_cores, ::geteuid() == 0);
    if (rank_cores.size() >= 2) {
        result.rank_cores = {rank_cores[0], rank_cores[1]};
        // This tool, the launcher and its helpers wake now and then; they keep off the two measuring cores when
        // there are others to run on.
        keep_off_cores(usable, result.rank_cores);
    }
    return std::nullopt;
}

std::optional<ExitStatus> sweep_program_refusal(SweepSettings &settings, std::ostream &err)
{
    if (const auto refused = program_refusal(settings.latency, "--latency", err)) {
        return refused;
    }
    TwoRankLauncher launcher;
    if (const auto refused = two_rank_launcher_refusal(settings.launcher_given, settings.cores, launcher, err)) {
        return refused;
    }
    settings.launch = launcher.words;
    settings.rank_cores = launcher.rank_cores;
    settings.launcher_version = launcher.identity.version_line;
    if (settings.label.empty()) {
        settings.label = default_label(launcher.identity, launcher.program, settings.rank_cores);
    }
    const bool built_in = settings.launcher_given.empty();
    if (const auto refused = choose_engine(settings, launcher.identity, launcher.program, built_in, err)) {
        return refused;
    }
    if (const auto refused = tails_refusal(settings, err)) {
        return refused;
    }
    if (settings.earlier_context.is_null()) {
        return std::nullopt;
    }
    // The words the runs so far were measured under: the built-in launcher's must be those it builds now, and
    // words of one's own those given again, or the runs of one sweep would come from two launches.
    LaunchWords before = settings.earlier_launch;
    before.words.front() = absolute_program(before.words.front());
    if (settings.launch.words != before.words || settings.launch.ranks != before.ranks) {
        err << fmt::format(
            "latency-sweep: {}'s runs were launched as '{}', and this resume would launch them as '{}': {}\n",
            settings.json_path, join_command(settings.earlier_launch.all_words()),
            join_command(settings.launch.all_words()),
            built_in ? "the built-in launcher's words differ now (its program, the cores, the UCX_TLS or "
                       "HWLOC_COMPONENTS of the environment); start a new sweep"
                     : "give the words it records after --, or start a new sweep");
        return ExitStatus::refused;
    }
    return std::nullopt;
}

namespace {

std::vector<int> first_two(const std::vector<int> &cores)
{
    return {cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(cores.size(), 2))};
}

// ab's engine, as run's: one job a side.
std::optional<ExitStatus> choose_ab_engine(AbSettings &settings, const LauncherIdentity &identity,
                                           const std::string &launcher, bool built_in, std::ostream &err)
{
    return choose_one_job(settings.engine, identity, launcher, built_in, "each side's job", settings.sizes_program,
                          settings.one_job, err);
}

// A new ab's sides' words, on the cores given or their defaults.
std::optional<ExitStatus> new_ab_launch_refusal(AbSettings &settings, std::ostream &err)
{
    AbSide &base = settings.sides[base_side];
    AbSide &fresh = settings.sides[new_side];
    if (const auto refused = program_refusal(base.latency, "--base-latency", err)) {
        return refused;
    }
    if (const auto refused = program_refusal(fresh.latency, "--new-latency", err)) {
        return refused;
    }
    const std::vector<std::string> &launcher = settings.launcher_given;
    const std::string program = launcher.empty() ? built_in_launcher() : launcher.front();
    const LauncherIdentity identity = identify_launcher(program);
    if (const auto refused = launcher_refusal(identity, launcher.empty(), err)) {
        return refused;
    }
    settings.launcher_version = identity.version_line;
    if (const auto refused = choose_ab_engine(settings, identity, program, launcher.empty(), err)) {
        return refused;
    }
    const std::vector<int> usable = usable_cores();
    if (const std::string problem = launcher.empty() ? one_cpu_only(usable) : ""; !problem.empty()) {
        err << "latency-sweep: " << problem << '\n';
        return ExitStatus::refused;
    }
    std::vector<int> base_cores = base.cores;
    std::vector<int> new_cores = fresh.cores;
    if (launcher.empty()) {
        // A side without cores takes the other side's, and both without, the first two this process may use.
        if (base_cores.empty()) {
            base_cores = new_cores.empty() ? usable : new_cores;
        }
        if (new_cores.empty()) {
            new_cores = base_cores;
        }
        base_cores = first_two(base_cores);
        new_cores = first_two(new_cores);
    }
    base = make_side(base.latency, base.assignments, launcher, identity.family, base_cores);
    fresh = make_side(fresh.latency, fresh.assignments, launcher, identity.family, new_cores);
    if (launcher.empty()) {
        // This tool and the launcher's helpers keep off the measuring cores when there are others to run on.
        std::vector<int> measuring = base_cores;
        measuring.insert(measuring.end(), new_cores.begin(), new_cores.end());
        if (measuring.size() >= 2) {
            keep_off_cores(usable, measuring);
        }
    }
    return std::nullopt;
}

// A resumed ab's sides' words built again, each as its pairs were launched.
std::optional<ExitStatus> resumed_ab_launch_refusal(AbSettings &settings, std::ostream &err)
{
    const std::vector<std::string> &launcher = settings.launcher_given;
    const bool built_in = !settings.sides[base_side].cores.empty() || !settings.sides[new_side].cores.empty();
    const std::string program = launcher.empty() ? built_in_launcher() : launcher.front();
    const LauncherIdentity identity = identify_launcher(program);
    if (!identity.problem.empty() && (built_in || !identity.found || identity.interrupted)) {
        err << "latency-sweep: " << identity.problem << '\n';
        return ExitStatus::refused;
    }
    settings.launcher_version = identity.version_line;
    // The engine its pairs were measured with, recorded.
    if (const auto refused = choose_ab_engine(settings, identity, program, built_in, err)) {
        return refused;
    }
    for (AbSide &side : settings.sides) {
        AbSide rebuilt = make_side(side.latency, side.assignments, launcher, identity.family, side.cores);
        std::vector<std::string> before = side.launch.words;
        before.front() = absolute_program(before.front());
        if (rebuilt.launch.words != before || rebuilt.launch.ranks != side.launch.ranks ||
            rebuilt.environment != side.environment) {
            err << fmt::format("latency-sweep: {}'s pairs were launched as '{}', and this resume would launch them as "
                               "'{}': {}\n",
                               settings.json_path, join_command(side.launch.all_words()),
                               join_command(rebuilt.launch.all_words()),
                               launcher.empty() ? "the built-in launcher's words differ now; start a new ab"
                                                : "give the words it records after --, or start a new ab");
            return ExitStatus::refused;
        }
        side = rebuilt;
    }
    if (launcher.empty()) {
        // As on a new ab: this tool and the launcher's helpers keep off the cores its pairs measure on.
        std::vector<int> measuring = settings.sides[base_side].cores;
        measuring.insert(measuring.end(), settings.sides[new_side].cores.begin(), settings.sides[new_side].cores.end());
        if (measuring.size() >= 2) {
            keep_off_cores(usable_cores(), measuring);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ExitStatus> ab_program_refusal(AbSettings &settings, std::ostream &err)
{
    return settings.resumed ? resumed_ab_launch_refusal(settings, err) : new_ab_launch_refusal(settings, err);
}

}  // namespace sweep
