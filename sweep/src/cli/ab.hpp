// The `ab` verb's command line: its options (settings/ab.hpp), read into settings and handed to the verb's body
// (verbs/ab.hpp).
#pragma once

#include "base/exit_status.hpp"
#include "settings/ab.hpp"
#include "verbs/ab.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sweep {

CLI::App *add_ab_command(CLI::App &app, AbOptions &options);

// Reads the options into settings (`launcher`: the words after "--"; empty: the built-in launcher with its default
// words) and runs the pairs. The exit status (verbs/ab.hpp).
ExitStatus ab_verb(const AbOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
