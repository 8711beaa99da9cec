/*
 * Ends a child together with whatever it started, and collects their exit statuses. Children enter
 * a mutex-guarded set as they are spawned, and the orphan sweep passes over the pids in that set,
 * so a leader's status is left for the call that waits on it. end_job asks for termination, polls
 * for two seconds, then kills in rounds. It leaves the leader registered, so callers unregister it
 * afterwards.
 */
#include "process/job_ending.hpp"

#include "process/process_tree.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sweep {

namespace {

std::mutex leaders_mutex;
std::set<pid_t> live_leaders;  // the children started by a Process and not reaped yet

// Returns a copy, so the lock is not held while the caller searches for processes.
std::set<pid_t> leaders_now()
{
    const std::lock_guard<std::mutex> lock(leaders_mutex);
    return live_leaders;
}

void reap_orphans()
{
    // Waits on named pids, since waitpid(-1) could take the status of a leader that another call
    // is waiting for.
    for (pid_t zombie : orphan_zombies(leaders_now())) {
        int ignored = 0;
        reap(zombie, ignored, false);
    }
}

}  // namespace

int spawn_registered(pid_t &pid, const std::function<int(pid_t &)> &spawn)
{
    const std::lock_guard<std::mutex> lock(leaders_mutex);
    const int error = spawn(pid);
    if (error == 0) {
        live_leaders.insert(pid);
    }
    return error;
}

void unregister_leader(pid_t pid)
{
    const std::lock_guard<std::mutex> lock(leaders_mutex);
    live_leaders.erase(pid);
}

bool reap(pid_t pid, int &status, bool block)
{
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (got == pid) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Covers both a child still running (waitpid gave 0 under WNOHANG) and an error such as
        // ECHILD; callers cannot tell the two apart.
        return false;
    }
}

int end_job(pid_t leader, bool reaped, int status)
{
    const auto members = [&] {
        std::set<pid_t> others = leaders_now();
        others.erase(leader);
        return job_members(leader, others);
    };
    // Everything is stopped first, found again until nothing new turns up (a stopped process starts nothing and
    // keeps its parent), and only then sent `number`: signalled at once, a parent could die before its children
    // were found, and they would go to init out of reach.
    const auto signal_all = [&](int number) {
        std::set<pid_t> found;
        for (int round = 0; round < 10; ++round) {
            std::vector<pid_t> now = members();
            // Once the leader is reaped the system may reuse its pid, so it and its group are
            // signalled only before that.
            if (!reaped) {
                now.push_back(leader);
            }
            bool grew = false;
            for (pid_t pid : now) {
                if (found.insert(pid).second) {
                    ::kill(pid, SIGSTOP);
                    grew = true;
                }
            }
            if (!grew) {
                break;
            }
        }
        // SIGCONT follows the signal because a stopped process acts on SIGTERM only once it
        // resumes.
        for (pid_t pid : found) {
            ::kill(pid, number);
            ::kill(pid, SIGCONT);
        }
        if (!reaped) {
            ::kill(-leader, number);
            ::kill(-leader, SIGCONT);
        }
    };
    if (reaped && members().empty()) {
        reap_orphans();
        return status;
    }
    signal_all(SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < give_up) {
        if (!reaped) {
            reaped = reap(leader, status, false);
        }
        reap_orphans();
        if (reaped && members().empty()) {
            return status;
        }
        ::usleep(10000);
    }
    // Each round searches again for what is left; the count bounds the pauses to about a second in
    // all.
    for (int round = 0; round < 100; ++round) {
        signal_all(SIGKILL);
        if (!reaped) {
            reaped = reap(leader, status, true);
        }
        reap_orphans();
        if (members().empty()) {
            break;
        }
        ::usleep(10000);
    }
    return status;
}

int decode_status(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // SIGKILL is 9, so a killed child gives 137.
        return 128 + WTERMSIG(status);
    }
    return 255;
}

ProcessEnding ending_of(int status)
{
    return WIFSIGNALED(status) ? ProcessEnding::killed_by_signal : ProcessEnding::exited;
}

}  // namespace sweep
