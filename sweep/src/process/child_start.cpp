#include "process/child_start.hpp"

#include "process/job_ending.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace sweep {

namespace {

// This process's environment with the request's NAME=VALUE entries in place of (or beside) its own.
std::vector<std::string> merged_environment(const std::vector<std::string> &extra)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        if (!replaced) {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

}  // namespace

void close_fd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

StartedChild start_child(const ProcessRequest &request)
{
    StartedChild child;
    // A child that stops reading its input must not take this process down with SIGPIPE.
    static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        child.error = fmt::format("cannot make pipes: {}", std::strerror(errno));
        for (int *fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) {
            close_fd(*fd);
        }
        return child;
    }

    const bool no_input = request.input.empty() && !request.more_input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (no_input) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // A process group of its own: Ctrl-C on the terminal reaches only this tool, which then stops the whole child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    // The signals this tool catches or ignores are the child's own again (an ignored one would stay ignored).
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
        sigaddset(&defaults, number);
    }
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> argv;
    for (const std::string &word : request.argv) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char *> envp;
    if (!request.environment.empty()) {
        environment = merged_environment(request.environment);
        for (const std::string &entry : environment) {
            envp.push_back(const_cast<char *>(entry.c_str()));
        }
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    // Registered before anyone can look: a child of this process that is not a leader is an orphan.
    const int spawn_error = spawn_registered(pid, [&](pid_t &started) {
        return ::posix_spawnp(&started, argv[0], &actions, &attributes, argv.data(),
                              envp.empty() ? environ : envp.data());
    });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    if (no_input || spawn_error != 0) {
        close_fd(in[1]);
    }
    if (spawn_error != 0) {
        close_fd(out[0]);
        close_fd(err[0]);
        child.error = fmt::format("cannot start '{}': {}", request.argv[0], std::strerror(spawn_error));
        return child;
    }
    child.pid = pid;
    child.in = in[1];
    child.out = out[0];
    child.err = err[0];
    ::fcntl(child.out, F_SETFL, O_NONBLOCK);
    ::fcntl(child.err, F_SETFL, O_NONBLOCK);
    if (child.in >= 0) {
        ::fcntl(child.in, F_SETFL, O_NONBLOCK);
    }
    return child;
}

}  // namespace sweep
