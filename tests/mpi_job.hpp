// Runs the latency binary as a job through the real MPI launcher, the way a user starts it: a thin layer over the
// test harness (test_support/harness.hpp), which holds the scratch folders, the result and the file helpers.
#pragma once

#include "test_support/harness.hpp"

#include <string>
#include <vector>

using test_support::Finished;
using test_support::ScratchDir;

// Starts `processes` processes of latency with `arguments`, for at most a minute. When `environment` (NAME=value
// entries) is given, each process is started through env(1) with it, so it reaches the ranks whatever the launcher.
Finished run_job(int processes, const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment = {});

// The environment entries that load the tracing layer into every rank.
std::vector<std::string> with_trace_layer(std::vector<std::string> knobs);
