/*
 * Decides before measuring whether the needed programs can be started and which engine will run
 * the matrix. matrix_program_refusal tries the one-job engine first unless one launch per run was
 * chosen; if that engine cannot run and was not demanded, control falls through to the checks of
 * the benchmark, the placement probe and the launcher. Refusals print their message where they are
 * found and travel up as an exit status.
 */
#include "runner/program_checks.hpp"

#include "launch/placement.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/matrix_job_engine.hpp"

#include <fmt/format.h>

namespace sweep {
namespace {

// The one-job engine's checks (runner/matrix_job_engine.hpp): its program, the launcher, and that the launcher can
// start such a job; `automatic` turns into the one-job engine where it can run, else into one launch per run.
int job_engine_refusal(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                       std::ostream &err)
{
    // Returning 0 with `engine` set to runs means "not this engine, go on checking", and differs
    // from 0 with `engine` set to job, which ends the checks.
    if (const std::string problem = not_runnable(settings.job_program); !problem.empty()) {
        if (settings.engine == MatrixEngine::job) {
            err << fmt::format("latency-sweep: the one-job engine's program '{}' {}\n", settings.job_program, problem);
            return 2;
        }
        engine = MatrixEngine::runs;
        return 0;
    }
    launcher = identify_launcher(settings.launcher.front());
    // A launcher that does not answer stops the matrix even under `automatic`, because the other
    // engine needs its family too.
    if (const auto refused = launcher_refusal(launcher, true, err)) {
        return *refused;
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

}  // namespace

std::optional<int> launcher_refusal(const LauncherIdentity &identity, bool need_family, std::ostream &err)
{
    // Tested first, since an interrupted query also carries a problem text and would otherwise end
    // with status 2.
    if (identity.interrupted) {
        err << "latency-sweep: " << identity.problem << '\n';
        return interrupt::exit_status;
    }
    if (identity.problem.empty()) {
        return std::nullopt;
    }
    if (!identity.found || need_family) {
        err << "latency-sweep: " << identity.problem << '\n';
        return 2;
    }
    err << "latency-sweep: " << identity.problem << "; going on without its version\n";
    return std::nullopt;
}

std::optional<int> program_refusal(const std::string &path, const std::string &option, std::ostream &err)
{
    // A path still without a slash is taken as a name that the PATH search did not resolve:
    // "bench" is refused at once, while "./bench" is examined as a file.
    const std::string problem = path.find('/') == std::string::npos ? "was not found on PATH" : not_runnable(path);
    if (problem.empty()) {
        return std::nullopt;
    }
    err << fmt::format("latency-sweep: the benchmark '{}' {} (see {})\n", path, problem, option);
    return 2;
}

int matrix_program_refusal(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                           std::ostream &err)
{
    // Naming a benchmark settles `automatic` on one launch per run, but an explicit engine choice
    // stands even when --latency was given.
    engine =
        settings.latency_given && settings.engine == MatrixEngine::automatic ? MatrixEngine::runs : settings.engine;
    if (engine != MatrixEngine::runs) {
        // The one-job engine uses neither the benchmark nor the placement probe, so once it is
        // chosen their checks are skipped.
        if (const int status = job_engine_refusal(settings, launcher, engine, err);
            status != 0 || engine == MatrixEngine::job) {
            return status;
        }
    }
    if (const auto refused = program_refusal(settings.latency, "--latency", err)) {
        return *refused;
    }
    if (const std::string problem = not_runnable(settings.where); !problem.empty()) {
        err << fmt::format("latency-sweep: the placement probe '{}' {}\n", settings.where, problem);
        return 2;
    }
    launcher = identify_launcher(settings.launcher.front());
    if (const auto refused = launcher_refusal(launcher, true, err)) {
        return *refused;
    }
    // Tries nodes "0" and "1" purely to learn whether this family can be placed; the resulting
    // words are not kept.
    if (!place_pair(launcher.family, settings.kind, "0", "1", "")) {
        err << fmt::format("latency-sweep: cannot place ranks with {}: its --version output is that of none of "
                           "{}, the launchers whose placement this tool knows\n",
                           settings.launcher.front(), placing_families());
        return 2;
    }
    return 0;
}

}  // namespace sweep
