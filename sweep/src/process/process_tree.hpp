// Everything a job started, whatever its process group or session. A launcher's helpers need not stay in the
// job's group: Hydra starts hydra_pmi_proxy, and the proxy the ranks, each in a session of its own, so stopping
// the group alone leaves them running once the launcher is gone. This tool makes itself the child subreaper of
// what it starts, so that whatever loses its parent comes back to it instead of to init, where it can be ended
// and reaped.
#pragma once

#include <chrono>
#include <set>
#include <sys/types.h>
#include <vector>

namespace sweep {

// Makes this process the child subreaper of everything it starts, and takes every child of its own that is not
// the leader of a running Process for an orphan of the jobs. For a program whose children all come from
// Process (latency-sweep); once is enough, later calls do nothing.
void adopt_orphans();

// Whether adopt_orphans() was called.
bool adopting_orphans();

// The living processes of the job led by `leader`: its process group, its descendants in any group or session
// and, when adopting and no other job runs (`leaders`, the other jobs' leaders, is empty), this process's orphans
// with their descendants: an orphan of jobs that run at once belongs to none of them that can be told, and is
// ended with the last. The leader is not in the list.
std::vector<pid_t> job_members(pid_t leader, const std::set<pid_t> &leaders);

// The orphans of the jobs waiting to be reaped, when adopting (zombie children that are not in `leaders`).
std::vector<pid_t> orphan_zombies(const std::set<pid_t> &leaders);

}  // namespace sweep
