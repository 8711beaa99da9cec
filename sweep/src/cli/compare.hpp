// The `compare` verb's command line.
#pragma once

#include "base/exit_status.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sweep {

struct CompareOptions {
    std::vector<std::string> files;  // BASE NEW
    std::vector<std::string> base;   // --base, once per sweep
    std::vector<std::string> now;    // --new, once per sweep
    std::string threshold = "5";     // percent, as --threshold takes it everywhere ("5" or "5%")
    std::string markdown;            // --markdown FILE
    bool fail_unclear = false;       // --fail-unclear
};

CLI::App *add_compare_command(CLI::App &app, CompareOptions &options);

// Compares the sweeps; the exit status.
ExitStatus compare_verb(const CompareOptions &options);

}  // namespace sweep
