// The checks of the programs a measuring verb starts, before anything runs: the benchmark (--latency,
// --base-latency, --new-latency), the launcher (its --version, through launch/launcher_family.hpp), and for
// `matrix` the placement probe and the one-job engine's program. Each refusal is a message and an exit status.
#pragma once

#include "launch/launcher_family.hpp"
#include "runner/matrix_settings.hpp"

#include <optional>
#include <ostream>
#include <string>

namespace sweep {

// When the launcher cannot be used: a message on `err` and the exit status (130 when Ctrl-C arrived while it was
// asked, else 2); nullopt to go on. With `need_family` (the built-in launcher's default words, the matrix's
// placement) a --version that did not answer stops the verb; without, it is only said, and the verb goes on.
std::optional<int> launcher_refusal(const LauncherIdentity &identity, bool need_family, std::ostream &err);

// A message on `err` and exit status 2 when the benchmark at `path` cannot be started (not found on PATH, does not
// exist, is a directory, is not executable); nullopt when it can. `option` names where the path came from.
std::optional<int> program_refusal(const std::string &path, const std::string &option, std::ostream &err);

// The matrix's programs and launcher: `engine` becomes the engine that runs (MatrixEngine::automatic turns into
// the one job where the launcher can start it and no benchmark was named, else one launch per run) and `launcher`
// the launcher's identity. 0 when the matrix can go on; otherwise a message on `err` and 2 (130 when Ctrl-C
// arrived while the launcher was asked its --version): a program that cannot be started, a launcher that does not
// answer, or one whose placement words this tool does not know.
int matrix_program_refusal(const MatrixSettings &settings, LauncherIdentity &launcher, MatrixEngine &engine,
                           std::ostream &err);

}  // namespace sweep
