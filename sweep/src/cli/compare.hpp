// The `compare` verb's command line.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace sweep {

struct CompareOptions {
    std::string base;
    std::string now;
    std::string threshold = "5";  // percent, as --threshold takes it everywhere ("5" or "5%")
};

CLI::App *add_compare_command(CLI::App &app, CompareOptions &options);

// Compares the two sweeps; the exit status.
int compare_verb(const CompareOptions &options);

}  // namespace sweep
