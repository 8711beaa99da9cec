// The `matrix` verb's command line, the settings it gives the verb's body (verbs/), and the verb itself.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "verbs/matrix.hpp"

namespace sweep {

struct MatrixOptions {
    std::string cores;  // empty (and no hosts): every core this process may run on
    std::string hosts;
    std::string hostfile;
    std::string size = "8";
    // Empty: 15 for cores (many short runs spread over time, so that each pair of a VM's cores meets its lower
    // level), 3 for hosts (a launch across hosts costs more, and their links do not flip so).
    std::optional<int> repeats;
    std::string loop = "auto";
    std::string window_ms = "20";  // what --loop auto aims at
    std::string threshold = "25%";
    std::string latency;  // empty: beside this tool
    std::string csv;
    std::string json;
    std::string markdown;
    std::string output;                    // the heatmap
    std::string heatmap_order = "listed";  // the heatmap's nodes: listed, or figure
    std::string summary;                   // the pairs' verdicts as CSV
    bool fail_unclear = false;
    std::string resume;
    bool sequential = false;
    std::string concurrent = "1";      // pairs at once: a number, or all
    std::string timeout;               // seconds; empty: not given
    std::string engine;                // job or runs; empty: the one job where it applies
    bool tails = false;                // each round trip timed as well (latency-matrix, --engine job)
    std::vector<std::string> exclude;  // nodes left out
    std::string job_program;           // empty: latency-matrix beside this tool
    std::vector<std::string> given;    // the options on the command line, by their long names ("--repeats")
};

CLI::App *add_matrix_command(CLI::App &app, MatrixOptions &options);

// --concurrent as read: "all" or a whole number from 1 up, at most half of `nodes` (one pair a node);
// std::invalid_argument otherwise.
std::size_t parse_concurrent(const std::string &text, std::size_t nodes);

// Reads the options into settings; `launcher` are the words after "--" (empty: the built-in launcher).
// With --resume of a matrix's JSON the settings are those it records, the files it names included (--csv,
// --markdown and -o may name others); an option or launcher words that differ from them are refused. A --resume
// FILE.json not there yet starts the matrix, with the options given, in it. Throws std::invalid_argument (or
// std::runtime_error for an unreadable hostfile, InputError for an unreadable JSON) with a message for the user.
MatrixSettings matrix_settings(const MatrixOptions &options, const std::vector<std::string> &launcher);

// Reads the settings and runs the matrix; the exit status.
int matrix_verb(const MatrixOptions &options, const std::vector<std::string> &launcher);

}  // namespace sweep
