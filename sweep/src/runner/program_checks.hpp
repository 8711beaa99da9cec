// The checks of the programs a measuring verb starts, before anything runs: the benchmark (--latency,
// --base-latency, --new-latency), the launcher (its --version, through launch/launcher_family.hpp; for run and steps
// the built-in launcher's words and this tool kept off the ranks' cores), and for `matrix` the placement probe and
// the one-job engine's program. Each refusal is a message and an exit status.
#pragma once

#include "base/exit_status.hpp"
#include "launch/launcher_family.hpp"
#include "runner/matrix_settings.hpp"
#include "settings/ab.hpp"
#include "settings/run.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

// When the launcher cannot be used: a message on `err` and the exit status (130 when Ctrl-C arrived while it was
// asked, else 2); nullopt to go on. With `need_family` (the built-in launcher's default words, the matrix's
// placement) a --version that did not answer stops the verb; without, it is only said, and the verb goes on.
std::optional<ExitStatus> launcher_refusal(const LauncherIdentity &identity, bool need_family, std::ostream &err);

// A message on `err` and exit status 2 when the benchmark at `path` cannot be started (not found on PATH, does not
// exist, is a directory, is not executable); nullopt when it can. `option` names where the path came from.
std::optional<ExitStatus> program_refusal(const std::string &path, const std::string &option, std::ostream &err);

// The matrix's programs and launcher: `engine` becomes the engine that runs (MatrixEngine::automatic turns into
// the one job where the launcher can start it and no benchmark was named, else one launch per run) and `launcher`
// the launcher's identity. `success` when the matrix can go on; otherwise a message on `err` and `refused`
// (`interrupted` when Ctrl-C arrived while the launcher was asked its --version): a program that cannot be started,
// a launcher that does not answer, or one whose placement words this tool does not know.
ExitStatus matrix_program_refusal(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                                  std::ostream &err);

// The launcher of a verb of two ranks (run, steps), asked its --version: the words after -- (`launcher`), or the
// built-in launcher's words for the ranks' cores (`cores`; empty: the first two this process may use), this tool then
// keeping off them when there are others to run on.
struct TwoRankLauncher {
    LaunchWords words;
    LauncherIdentity identity;
    std::string program;          // the launcher's program, the first of its words
    std::vector<int> rank_cores;  // the ranks' CPUs with the built-in launcher; empty with words of one's own
};

// When it cannot be used: a message on `err` and the exit status (launcher_refusal's, or 2 for a machine of one
// CPU under the built-in launcher); nullopt and `result` filled to go on.
std::optional<ExitStatus> two_rank_launcher_refusal(const std::vector<std::string> &launcher,
                                                    const std::vector<int> &cores, TwoRankLauncher &result,
                                                    std::ostream &err);

// The sweep's programs and launcher, checked as it starts: the benchmark, the launcher (its words, the ranks' cores,
// its --version line and the default label filled in), the engine (`settings.engine` against the launcher's
// family), --tails against it, and a resumed sweep's earlier words against those built now. nullopt to go on;
// otherwise a message on `err` and the exit status (2; 130 when Ctrl-C arrived while the launcher was asked).
std::optional<ExitStatus> sweep_program_refusal(SweepSettings &settings, std::ostream &err);

// The ab's programs and launcher, checked as it starts: both sides' benchmarks and the launcher (its --version),
// then each side's words built: a new ab's on the cores given (a side without takes the other's, both without the
// first two usable; this tool then keeping off them), a resumed ab's again, which must be the words it records.
// nullopt to go on; otherwise a message on `err` and the exit status (2; 130 when Ctrl-C arrived while a new ab's
// launcher was asked).
std::optional<ExitStatus> ab_program_refusal(AbSettings &settings, std::ostream &err);

}  // namespace sweep
