// How the runner starts a child (process.cpp's part; nothing else includes it): its three pipes, standard input
// from a pipe or /dev/null, a process group of its own, the signals this tool catches its own again, the
// request's environment, and its registration as a job's leader (process/job_ending.hpp).
#pragma once

#include "process/process.hpp"

#include <string>
#include <sys/types.h>

namespace sweep {

// A child as it was started: its pid and this side's ends of its pipes (non-blocking; `in` -1 when its standard
// input is /dev/null), or why it could not start (pid -1, every descriptor closed).
struct StartedChild {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
    std::string error;
};

// Starts `request.argv` (not empty), looked up on PATH.
StartedChild start_child(const ProcessRequest &request);

// Closes `fd` when it is open and marks it closed (-1).
void close_fd(int &fd);

}  // namespace sweep
