// The `ab` verb's command line, the settings it gives the verb's body (verbs/), and the verb itself.
#pragma once

#include "verbs/ab.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct AbOptions {
    std::string sizes = "0-4M";
    int repeats = 9;
    int max_repeats = 21;  // see AbSettings
    std::string loop = "auto";
    std::optional<long long> skip;  // empty: by volume and time (runner/calibration.hpp)
    // Half of run's: a pair is two launches, and the launches, not the windows, are most of the time.
    std::string window_ms = "10";
    std::string base_latency;
    std::string new_latency;
    std::vector<std::string> base_env;
    std::vector<std::string> new_env;
    std::vector<int> base_cores;  // empty: the other side's, or the first two usable
    std::vector<int> new_cores;
    std::string csv;
    std::string json;
    std::string markdown;
    std::string threshold = "5%";
    std::string timeout;  // seconds; empty: not given
    std::string resume;   // an interrupted ab's JSON
    bool fail_unclear = false;
};

CLI::App *add_ab_command(CLI::App &app, AbOptions &options);

// Checks the options, builds each side's launch words (`launcher`: the words after "--"; empty: the built-in
// launcher with its default words) and runs the pairs. The exit status (verbs/ab.hpp).
int ab_verb(const AbOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
