// How the runner ends a child's whole job and reaps it (a part of process/; nothing outside it includes it): the
// register of the children a Process started and has not reaped yet (so that any other child of this process is
// an orphan of the jobs), the reaping, and the end of everything a job started.
#pragma once

#include "process/process.hpp"

#include <functional>
#include <sys/types.h>

namespace sweep {

// Calls `spawn(pid)` (which returns 0 and sets `pid`, or an errno value) with the register locked, and registers
// the child it started, so that no one can look between its start and its registration and take it for an orphan.
int spawn_registered(pid_t &pid, const std::function<int(pid_t &)> &spawn);

// Takes the reaped (or ended) child `pid` out of the register.
void unregister_leader(pid_t pid);

// Waits for `pid` (without blocking unless `block`); true when it was reaped, its wait status in `status`.
bool reap(pid_t pid, int &status, bool block);

// Ends the job led by `leader`: SIGTERM to every process of it (its group, its descendants in other groups or
// sessions, the orphans that came back here), SIGKILL after a grace to whatever is left; reaps the leader unless
// `reaped` says it is already, and the orphans. Returns the leader's wait status (`status` when reaped already).
// A job that left nothing behind costs one look at the process table.
int end_job(pid_t leader, bool reaped, int status);

// A wait status as ProcessResult::exit_code holds it: the exit status, or 128 + the signal.
int decode_status(int status);

// Whether a wait status is an exit or a signal's end.
ProcessEnding ending_of(int status);

}  // namespace sweep
