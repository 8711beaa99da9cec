// The `run` verb's command line, the settings it gives the verb's body (verbs/), and the verb itself.
#pragma once

#include "verbs/run_settings.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sweep {

CLI::App *add_run_command(CLI::App &app, RunOptions &options);

// Checks the options, finds the launcher's words (`launcher`: the words after "--"; empty: the built-in launcher
// with its default words, this tool then keeping off the measuring cores) and runs the sweep. The exit status.
int run_verb(const RunOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
