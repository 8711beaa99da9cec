#include "process/interrupt.hpp"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sweep::interrupt {

namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t flag = 0;
volatile std::sig_atomic_t signals = 0;  // how many arrived
std::sig_atomic_t marked = 0;            // how many had arrived at the last mark()
int pipe_fds[2] = {-1, -1};

void on_signal(int)
{
    flag = 1;
    signals = signals + 1;
    if (pipe_fds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(pipe_fds[1], &byte, 1);
    }
}

}  // namespace

void install()
{
    if (pipe_fds[0] >= 0) {
        return;
    }
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_fds[0] = pipe_fds[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR and the caller looks at the flag
    // A closed terminal (SIGHUP) and Ctrl-\ (SIGQUIT) would otherwise end the tool at once, its job left running
    // on the measuring cores and its files unfinished: every one of them takes the path of Ctrl-C.
    for (const int number : handled_signals) {
        sigaction(number, &action, nullptr);
    }
}

bool requested()
{
    return flag != 0;
}

int wake_fd()
{
    return pipe_fds[0];
}

void mark()
{
    marked = signals;
}

void check()
{
    if (signals != marked) {
        throw Interrupted();
    }
}

void raise_for_test()
{
    on_signal(SIGINT);
}

}  // namespace sweep::interrupt
