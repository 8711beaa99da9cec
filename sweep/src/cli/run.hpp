// The `run` verb's command line, the settings it gives the verb's body (verbs/), and the verb itself.
#pragma once

#include "verbs/run.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sweep {

struct RunOptions {
    std::string sizes = "0-4M";
    long long repeats = 5;          // long long: a resumed sweep's file may hold any whole number, checked as given
    std::string loop = "auto";      // a count or "auto"
    std::optional<long long> skip;  // empty: by volume and time (runner/calibration.hpp)
    std::string window_ms = "10";   // what --loop auto aims at
    std::string latency;            // empty: beside this tool
    std::string label;
    std::string csv;
    std::string json;
    std::string markdown;
    std::string resume;  // the JSON of an interrupted sweep, continued with its own options
    bool keep_going = false;
    bool sequential = false;
    std::string timeout;     // seconds; empty: not given
    std::vector<int> cores;  // the two CPUs of the ranks; empty: the first two usable
    std::string engine;      // job or runs; empty: the default (run_verb)
};

CLI::App *add_run_command(CLI::App &app, RunOptions &options);

// Checks the options, finds the launcher's words (`launcher`: the words after "--"; empty: the built-in launcher
// with its default words, this tool then keeping off the measuring cores) and runs the sweep. The exit status.
int run_verb(const RunOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
