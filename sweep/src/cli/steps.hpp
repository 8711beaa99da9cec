// The `steps` verb's command line, the settings it gives the verb's body (verbs/steps), and the verb itself.
#pragma once

#include "base/exit_status.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sweep {

struct StepsOptions {
    std::string sizes = "0-4M";  // the range searched: from its smallest size to its largest
    std::string threshold;       // us; empty: the default (stats/steps.hpp)
    long long resolution = 1;
    long long repeats = 11;       // rounds a comparison
    std::string window_ms = "2";  // each window's aim
    std::string timeout;          // seconds; empty: the default limit
    std::vector<int> cores;
    std::string label;
    std::string csv;
    std::string json;
    std::string markdown;
    std::string picture;
};

CLI::App *add_steps_command(CLI::App &app, StepsOptions &options);

// Checks the options, finds the launcher's words (as `run` does: the built-in launcher on --cores, or the words
// after --) and runs the search. The exit status.
ExitStatus steps_verb(const StepsOptions &options, const std::vector<std::string> &launcher);

// --threshold of `steps`: microseconds, "0.3" or "0.3us", from 0 to 1000000. Throws std::invalid_argument.
double parse_threshold_us(const std::string &text);

}  // namespace sweep
