#include "benchmark/benchmark_job.hpp"

#include "process/interrupt.hpp"
#include "launch/launcher_family.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sweep {

std::string to_string(JobStatus status)
{
    switch (status) {
    case JobStatus::ok:
        return "ok";
    case JobStatus::launch_failed:
        return "launch-failed";
    case JobStatus::exit_nonzero:
        return "exit-nonzero";
    case JobStatus::misuse:
        return "misuse";
    case JobStatus::no_result:
        return "no-result";
    case JobStatus::malformed:
        return "malformed";
    case JobStatus::wrong_size:
        return "wrong-size";
    case JobStatus::timed_out:
        return "timed-out";
    case JobStatus::interrupted:
        return "interrupted";
    }
    return "unknown";
}

std::string JobResult::message(const std::string &subject) const
{
    std::string text = fmt::format("{}: {}\n  command: {}\n", subject, reason, command);
    std::string error = stderr_text;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) {
        error.pop_back();
    }
    if (error.empty()) {
        text += "  standard error: (empty)\n";
    } else {
        text += "  standard error:\n";
        std::istringstream lines(error);
        std::string line;
        while (std::getline(lines, line)) {
            text += "    " + line + "\n";
        }
    }
    return text;
}

std::vector<std::string> benchmark_args(std::int64_t loop, std::int64_t size, std::int64_t skip)
{
    return {std::to_string(loop), std::to_string(size), std::to_string(skip)};
}

std::optional<std::string> find_misuse(const std::string &stderr_text)
{
    // The benchmark's own misuse texts; each starts a line.
    static const char *const texts[] = {
        "Usage: latency loop msg_size [skip]",     "Usage: only two processors allowed in this test",
        "Maximum message size is",                  "Minimum message size is",
        "Minimum loop count is",                    "Minimum skip count is",
        "Maximum loop + skip is",
    };
    std::istringstream lines(stderr_text);
    std::string line;
    while (std::getline(lines, line)) {
        for (const char *text : texts) {
            if (line.rfind(text, 0) == 0) {
                return line;
            }
        }
    }
    return std::nullopt;
}

std::optional<ResultLine> parse_result_output(const std::string &stdout_text, std::string &why)
{
    std::vector<std::string> lines;
    std::istringstream stream(stdout_text);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            lines.push_back(line);
        }
    }
    if (lines.empty()) {
        why = "no result line on standard output";
        return std::nullopt;
    }
    if (lines.size() > 1) {
        why = fmt::format("{} lines on standard output where one result line was expected", lines.size());
        return std::nullopt;
    }
    const std::string &text = lines.front();
    const auto malformed = [&] {
        why = fmt::format("malformed result line '{}' (expected size, tab, latency, tab)", text);
        return std::nullopt;
    };
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos || text.size() < tab + 2 || text.back() != '\t') {
        return malformed();
    }
    ResultLine result;
    const char *size_end = text.data() + tab;
    const auto [end, error] = std::from_chars(text.data(), size_end, result.size);
    if (error != std::errc() || end != size_end) {
        return malformed();
    }
    const std::string figure = text.substr(tab + 1, text.size() - tab - 2);
    if (figure.empty() || figure.find_first_not_of("0123456789.") != std::string::npos) {
        return malformed();
    }
    char *figure_end = nullptr;
    result.latency_us = std::strtod(figure.c_str(), &figure_end);
    if (figure_end != figure.c_str() + figure.size() || !std::isfinite(result.latency_us)) {
        return malformed();
    }
    return result;
}

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    void close_read()
    {
        if (read_end >= 0) {
            ::close(read_end);
            read_end = -1;
        }
    }
    void close_write()
    {
        if (write_end >= 0) {
            ::close(write_end);
            write_end = -1;
        }
    }
};

// Reads what is there; returns false at end of file.
bool drain(int fd, std::string &into)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);  // open but empty for now; else the end
    }
}

int decode_status(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 255;
}

// SIGTERM to the whole group, SIGKILL to whatever is left after a grace; reaps the launcher.
int stop_group(pid_t pid)
{
    ::kill(-pid, SIGTERM);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < give_up) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ::kill(-pid, SIGKILL);  // stragglers of the group
            return decode_status(status);
        }
        ::usleep(10000);
    }
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return decode_status(status);
}

}  // namespace

JobResult run_job(const JobRequest &request)
{
    JobResult result;
    result.command = join_command(request.argv);
    const auto started = std::chrono::steady_clock::now();
    if (request.argv.empty()) {
        result.status = JobStatus::launch_failed;
        result.reason = "no command";
        return result;
    }

    // A job that stops reading its input must not take this process down with SIGPIPE.
    static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;

    Pipe in;
    Pipe out;
    Pipe err;
    if (in.read_end < 0 || out.read_end < 0 || err.read_end < 0) {
        result.status = JobStatus::launch_failed;
        result.reason = fmt::format("cannot make pipes: {}", std::strerror(errno));
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.input.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);

    // A process group of its own: Ctrl-C on the terminal reaches only this tool, which then stops the whole job.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> argv;
    for (const std::string &word : request.argv) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawn_error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    in.close_read();
    out.close_write();
    err.close_write();
    if (request.input.empty()) {
        in.close_write();
    }
    if (spawn_error != 0) {
        result.status = JobStatus::launch_failed;
        result.reason = fmt::format("cannot start '{}': {}", request.argv[0], std::strerror(spawn_error));
        return result;
    }
    ::fcntl(out.read_end, F_SETFL, O_NONBLOCK);
    ::fcntl(err.read_end, F_SETFL, O_NONBLOCK);
    if (in.write_end >= 0) {
        ::fcntl(in.write_end, F_SETFL, O_NONBLOCK);
    }
    std::size_t input_sent = 0;

    const bool has_deadline = request.timeout.count() > 0;
    const auto deadline = started + request.timeout;
    bool out_open = true;
    bool err_open = true;
    bool exited = false;
    int status = 0;
    std::optional<std::chrono::steady_clock::time_point> exited_at;
    enum class Stop { none, interrupt, timeout } stop = Stop::none;

    while (out_open || err_open) {
        if (interrupt::requested()) {
            stop = Stop::interrupt;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (has_deadline && now >= deadline) {
            stop = Stop::timeout;
            break;
        }
        // The launcher has exited but something in its group still holds the pipes: give it a moment, then stop.
        if (exited_at && now - *exited_at > std::chrono::seconds(2)) {
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[4];
        nfds_t count = 0;
        if (in.write_end >= 0) {
            fds[count++] = {in.write_end, POLLOUT, 0};
        }
        if (out_open) {
            fds[count++] = {out.read_end, POLLIN, 0};
        }
        if (err_open) {
            fds[count++] = {err.read_end, POLLIN, 0};
        }
        if (interrupt::wake_fd() >= 0) {
            fds[count++] = {interrupt::wake_fd(), POLLIN, 0};
        }
        int wait_ms = 200;
        if (has_deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            wait_ms = static_cast<int>(std::min<long long>(wait_ms, std::max<long long>(left, 1)));
        }
        const int ready = ::poll(fds, count, wait_ms);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (in.write_end >= 0) {
            const ssize_t n = ::write(in.write_end, request.input.data() + input_sent, request.input.size() - input_sent);
            if (n > 0) {
                input_sent += static_cast<std::size_t>(n);
            }
            if (input_sent == request.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                in.close_write();  // all given, or the job stopped reading
            }
        }
        if (out_open) {
            out_open = drain(out.read_end, result.stdout_text);
        }
        if (err_open) {
            err_open = drain(err.read_end, result.stderr_text);
        }
        if (!exited && ready == 0) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = true;
                exited_at = std::chrono::steady_clock::now();
            }
        }
    }

    if (stop != Stop::none) {
        result.exit_code = exited ? decode_status(status) : stop_group(pid);
        drain(out.read_end, result.stdout_text);
        drain(err.read_end, result.stderr_text);
        result.wall = std::chrono::steady_clock::now() - started;
        if (stop == Stop::interrupt) {
            result.status = JobStatus::interrupted;
            result.reason = "interrupted";
        } else {
            result.status = JobStatus::timed_out;
            result.reason = fmt::format("no end after {:.1f} s; the job was stopped",
                                        std::chrono::duration<double>(request.timeout).count());
        }
        return result;
    }

    if (!exited) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                break;
            }
            if (interrupt::requested()) {
                result.exit_code = stop_group(pid);
                result.wall = std::chrono::steady_clock::now() - started;
                result.status = JobStatus::interrupted;
                result.reason = "interrupted";
                return result;
            }
        }
    }
    result.exit_code = decode_status(status);
    result.wall = std::chrono::steady_clock::now() - started;

    if (result.exit_code != 0) {
        result.status = JobStatus::exit_nonzero;
        result.reason = result.exit_code > 128
                            ? fmt::format("the launcher was killed by signal {}", result.exit_code - 128)
                            : fmt::format("the launcher exited with status {}", result.exit_code);
        return result;
    }
    if (const auto misuse = find_misuse(result.stderr_text)) {
        result.status = JobStatus::misuse;
        result.reason = fmt::format("the benchmark refused the run: '{}'", *misuse);
        return result;
    }
    std::string why;
    const auto line = parse_result_output(result.stdout_text, why);
    if (!line) {
        result.status = result.stdout_text.find_first_not_of(" \t\r\n") == std::string::npos ? JobStatus::no_result
                                                                                             : JobStatus::malformed;
        result.reason = why;
        return result;
    }
    if (line->size != request.expected_size) {
        result.status = JobStatus::wrong_size;
        result.reason = fmt::format("the result line is for {} bytes, not {}", line->size, request.expected_size);
        return result;
    }
    result.latency_us = line->latency_us;
    return result;
}

}  // namespace sweep
