// Runs the latency binary as a job through the real MPI launcher, the way a user starts it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with everything in it at the end of scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct JobResult {
    std::string standard_output;
    std::string standard_error;
    int exit_status;  // the launcher's exit code; -1 when it did not exit normally in time
};

// Starts `processes` processes of latency with `arguments`. When `environment` (NAME=value entries) is given,
// each process is started through env(1) with it, so it reaches the ranks whatever the launcher.
JobResult run_job(int processes, const std::vector<std::string> &arguments,
                  const std::vector<std::string> &environment = {});

// The environment entries that load the tracing layer into every rank.
std::vector<std::string> with_trace_layer(std::vector<std::string> knobs);
