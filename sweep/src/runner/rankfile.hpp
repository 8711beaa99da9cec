// The rankfile Open MPI's core placement names: a temporary file, in TMPDIR (else /tmp), rewritten for each pair
// and removed when it is no longer needed. A tool that is killed (SIGKILL, which no handler sees) leaves its files;
// their names carry the tool's process id, and the next tool's first Rankfile in that folder removes every one whose
// process is gone.
#pragma once

#include <string>

namespace sweep {

class Rankfile {
public:
    Rankfile();
    ~Rankfile();
    Rankfile(const Rankfile &) = delete;
    Rankfile &operator=(const Rankfile &) = delete;

    // Empty when no temporary file could be made.
    const std::string &path() const { return path_; }
    // Replaces the file's text; false when it cannot be written.
    bool write(const std::string &text) const;

private:
    std::string path_;
};

// "latency-sweep-rankfile-PID-": the start of the name of every rankfile of process PID.
std::string rankfile_prefix(long pid);

// Removes from `folder` the rankfiles of processes that no longer run: regular files of this user whose name is
// rankfile_prefix of a process id that is not in use.
void remove_stale_rankfiles(const std::string &folder);

}  // namespace sweep
