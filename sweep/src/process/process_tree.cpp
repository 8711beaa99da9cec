/*
 * Answers who belongs to a job by reading /proc afresh on each call: one pass collects the parent,
 * group and state of the processes it finds, and a walk down the parent links then gathers the
 * leader's descendants. The only state kept between calls is the flag set by adopt_orphans();
 * until it is set, orphans are reported neither as members nor as zombies. Each answer is a
 * snapshot: processes can start or end while /proc is being read.
 */
#include "process/process_tree.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace sweep {
namespace {

std::atomic<bool> adopting{false};

struct Entry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?';
};

// One line of /proc/PID/stat: "pid (name) state ppid pgrp ..."; the name may hold spaces and parentheses.
bool read_entry(pid_t pid, Entry &entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[512];
    // The fields wanted come right after the name, so a line cut off at 511 bytes still holds
    // them.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    // A process can end between the open and the read.
    if (n <= 0) {
        return false;
    }
    const std::string text(buffer, static_cast<std::size_t>(n));
    // Searching from the end steps over parentheses inside the name: in "42 (a) b) S 7 42" the
    // scan starts after "b)" and reads S, 7, 42.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    int parent = 0;
    int group = 0;
    char state = '?';
    if (std::sscanf(text.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) {
        return false;
    }
    entry = {pid, parent, group, state};
    return true;
}

std::vector<Entry> every_process()
{
    std::vector<Entry> entries;
    DIR *dir = ::opendir("/proc");
    // Without /proc the list is empty, and a job then seems to have no members.
    if (dir == nullptr) {
        return entries;
    }
    while (const dirent *item = ::readdir(dir)) {
        if (!std::isdigit(static_cast<unsigned char>(item->d_name[0]))) {
            continue;
        }
        Entry entry;
        if (read_entry(static_cast<pid_t>(std::atoi(item->d_name)), entry)) {
            entries.push_back(entry);
        }
    }
    ::closedir(dir);
    return entries;
}

}  // namespace

void adopt_orphans()
{
    if (!adopting.exchange(true)) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    }
}

bool adopting_orphans()
{
    return adopting.load();
}

std::vector<pid_t> job_members(pid_t leader, const std::set<pid_t> &leaders)
{
    const pid_t self = ::getpid();
    const std::vector<Entry> entries = every_process();
    std::multimap<pid_t, pid_t> children;
    std::set<pid_t> members;
    std::vector<pid_t> roots{leader};
    for (const Entry &entry : entries) {
        children.emplace(entry.parent, entry.pid);
        if (entry.group == leader) {
            members.insert(entry.pid);
        }
        // An orphan cannot tell which job it came from: while other jobs run, it is left to the last of them.
        if (adopting_orphans() && leaders.empty() && entry.parent == self && entry.pid != leader) {
            members.insert(entry.pid);
            roots.push_back(entry.pid);
        }
    }
    // Every descendant of the leader and of the orphans, whatever its group.
    std::set<pid_t> visited(roots.begin(), roots.end());
    // `roots` grows while it is walked, hence the index: push_back may invalidate iterators. With
    // 100 the parent of 200 and 200 of 300, it becomes 100, 200, 300. `visited` admits each pid
    // once, so the walk ends.
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const auto [first, last] = children.equal_range(roots[i]);
        for (auto it = first; it != last; ++it) {
            if (visited.insert(it->second).second) {
                members.insert(it->second);
                roots.push_back(it->second);
            }
        }
    }
    std::vector<pid_t> living;
    for (const Entry &entry : entries) {
        // Zombies are left out because a signal no longer affects them; they only need reaping.
        if (members.count(entry.pid) != 0 && entry.pid != leader && entry.pid != self && entry.state != 'Z' &&
            entry.state != 'X') {
            living.push_back(entry.pid);
        }
    }
    return living;
}

std::vector<pid_t> orphan_zombies(const std::set<pid_t> &leaders)
{
    std::vector<pid_t> zombies;
    if (!adopting_orphans()) {
        return zombies;
    }
    const pid_t self = ::getpid();
    for (const Entry &entry : every_process()) {
        // A leader's zombie still holds the exit status that its own waiter needs.
        if (entry.parent == self && entry.state == 'Z' && leaders.count(entry.pid) == 0) {
            zombies.push_back(entry.pid);
        }
    }
    return zombies;
}

}  // namespace sweep
