// The check before a pair is measured: latency-where started with the pair's placement words, each rank's line
// labelled by the launcher, tells where the two ranks really ran.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "launch/placement.hpp"

namespace sweep {

struct PairJob {
    std::vector<std::string> words;  // launcher, its own words, Open MPI's root flag, the placement words
    std::string a, b;
    std::string rankfile;  // the rankfile's text, when the words name one
};

// Empty when rank 0 landed on `a` and rank 1 on `b`; otherwise why not, naming the probe's command and, when it
// failed, its standard error.
std::string check_placement(LauncherFamily family, NodeKind kind, const PairJob &job, const std::string &where,
                            std::chrono::milliseconds timeout);

}  // namespace sweep
