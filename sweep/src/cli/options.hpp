// The command line: one CLI11 sub-command per verb. Each verb's options land in a plain struct that main()
// hands to the verb.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sweep {

struct RunOptions {
    std::string sizes;                    // empty: the default sweep
    int repeats = 5;
    std::string loop = "auto";            // a count or "auto"
    long long skip = 10;
    double window_ms = 20.0;              // what --loop auto aims at
    std::string latency;                  // empty: beside this tool
    std::string label;
    std::string csv;
    std::string json;
    bool keep_going = false;
    bool sequential = false;
    double timeout_s = 0.0;
    std::vector<int> cores;               // the two CPUs of the ranks; empty: the first two usable
    std::vector<std::string> launcher;    // words after "--"; empty: the built-in launcher
};

struct PlotOptions {
    std::vector<std::string> inputs;
    std::string output;
};

struct CompareOptions {
    std::string base;
    std::string now;
    double threshold_percent = 5.0;
};

CLI::App *add_run_command(CLI::App &app, RunOptions &options);
CLI::App *add_plot_command(CLI::App &app, PlotOptions &options);
CLI::App *add_compare_command(CLI::App &app, CompareOptions &options);

// Splits argv at the first "--": the words before go to CLI11, the words after are the launcher's.
std::vector<std::string> split_launcher_words(int &argc, char **argv);

}  // namespace sweep
