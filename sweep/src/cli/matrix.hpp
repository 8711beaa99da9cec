// The `matrix` verb's command line: its options (settings/matrix.hpp), read into settings and handed to the verb's
// body (verbs/matrix.hpp).
#pragma once

#include "base/exit_status.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "settings/matrix.hpp"
#include "verbs/matrix.hpp"

namespace sweep {

CLI::App *add_matrix_command(CLI::App &app, MatrixOptions &options);

// Reads the settings and runs the matrix; the exit status.
ExitStatus matrix_verb(const MatrixOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
