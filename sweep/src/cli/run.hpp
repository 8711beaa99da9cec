// The `run` verb's command line: its options (settings/run.hpp), read into settings and handed to the verb's body
// (verbs/run.hpp).
#pragma once

#include "base/exit_status.hpp"
#include "settings/run.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sweep {

CLI::App *add_run_command(CLI::App &app, RunOptions &options);

// Reads the options into settings (`launcher`: the words after "--"; empty: the built-in launcher with its default
// words) and runs the sweep. The exit status.
ExitStatus run_verb(const RunOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
