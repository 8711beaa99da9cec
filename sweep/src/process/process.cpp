#include "process/process.hpp"

#include "process/interrupt.hpp"
#include "process/process_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sweep {

namespace {

// "8 MiB", "4 kiB", "100 bytes": a bound as a message gives it.
std::string format_bytes(std::size_t bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) {
        return fmt::format("{} MiB", bytes / (1024 * 1024));
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return fmt::format("{} kiB", bytes / 1024);
    }
    return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string ProcessResult::why() const
{
    switch (ending) {
    case ProcessEnding::exited:
        return fmt::format("exited with status {}", exit_code);
    case ProcessEnding::killed_by_signal:
        return fmt::format("killed by signal {}", exit_code - 128);
    case ProcessEnding::not_started:
        return error;
    case ProcessEnding::timed_out:
        return fmt::format("no end after {:.1f} s; the job was stopped",
                           std::chrono::duration<double>(timeout).count());
    case ProcessEnding::interrupted:
        return "interrupted";
    case ProcessEnding::stopped_after_output:
        return fmt::format("its output was complete but it did not end within {:.1f} s; it was stopped",
                           std::chrono::duration<double>(grace_after_output).count());
    case ProcessEnding::flooded:
        return fmt::format("it wrote more than {} of output; it was stopped", format_bytes(flood_limit));
    }
    return "unknown";
}

std::string ProcessResult::how_it_ended() const
{
    switch (ending) {
    case ProcessEnding::exited:
        return fmt::format("exited with status {}", exit_code);
    case ProcessEnding::killed_by_signal:
        return fmt::format("was killed by signal {}", exit_code - 128);
    case ProcessEnding::not_started:
        return "could not start: " + error;
    case ProcessEnding::timed_out:
        return fmt::format("had no end after {:.1f} s and was stopped", std::chrono::duration<double>(timeout).count());
    case ProcessEnding::interrupted:
        return "was interrupted";
    case ProcessEnding::stopped_after_output:
        return fmt::format("did not end within {:.1f} s of its complete output and was stopped",
                           std::chrono::duration<double>(grace_after_output).count());
    case ProcessEnding::flooded:
        return fmt::format("wrote more than {} of output and was stopped", format_bytes(flood_limit));
    }
    return "ended for a reason unknown";
}

namespace {

// "  NAME:\n" and each line of `output` indented, blank lines at its ends left out; "" when nothing is left.
std::string indented_block(const std::string &name, std::string output)
{
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    output.erase(0, std::min(output.find_first_not_of("\r\n"), output.size()));
    if (output.empty()) {
        return "";
    }
    std::string text = "  " + name + ":\n";
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        text += "    " + line + "\n";
    }
    return text;
}

}  // namespace

std::string failure_message(const std::string &subject, const std::string &reason, const std::string &command,
                            const std::string &stderr_text, const std::string &stdout_text)
{
    std::string text = fmt::format("{}: {}\n  command: {}\n", subject, reason, command);
    text += indented_block("standard output", stdout_text);
    const std::string error = indented_block("standard error", stderr_text);
    return text + (error.empty() ? "  standard error: (empty)\n" : error);
}

std::string not_runnable(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a directory, not a program";
    }
    if (!S_ISREG(info.st_mode)) {
        return "is not a regular file";
    }
    if (::access(path.c_str(), X_OK) != 0) {
        return "is not executable";
    }
    return "";
}

std::string find_program(const std::string &program)
{
    if (program.find('/') != std::string::npos) {
        return not_runnable(program).empty() ? program : "";
    }
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (!program.empty() && not_runnable(candidate).empty()) {
            return candidate;
        }
    }
    return "";
}

std::string join_command(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &word : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        const bool plain =
            !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                    "0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            line += word;
        } else {
            line += '\'';
            for (char c : word) {
                line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            line += '\'';
        }
    }
    return line;
}

namespace {

void close_fd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// One output of a child as it is kept: all of it, or with an edge, its first and last `edge` bytes and the count of
// what lay between, so that a child writing gigabytes costs a few kB here.
class KeptOutput {
public:
    explicit KeptOutput(std::size_t edge) : edge_(edge) {}

    void append(const char *data, std::size_t size)
    {
        total_ += size;
        if (edge_ == 0) {
            head_.append(data, size);
            return;
        }
        const std::size_t into_head = std::min(size, edge_ - std::min(edge_, head_.size()));
        head_.append(data, into_head);
        tail_.append(data + into_head, size - into_head);
        if (tail_.size() > 2 * edge_) {
            tail_.erase(0,
                        tail_.size() - edge_);  // trimmed now and then, so each byte is moved a bounded number of times
        }
    }

    std::size_t total() const { return total_; }

    // The text kept: whole when nothing was left out, else the head, a line that says how much was left out, and
    // the tail.
    const std::string &text()
    {
        if (edge_ == 0) {
            return head_;
        }
        if (total_ == head_.size() + tail_.size()) {
            text_ = head_ + tail_;
            return text_;
        }
        const std::string tail = tail_.substr(tail_.size() - std::min(tail_.size(), edge_));
        text_ = head_ + fmt::format("\n[... {} bytes left out ...]\n", total_ - head_.size() - tail.size()) + tail;
        return text_;
    }

private:
    std::size_t edge_;
    std::size_t total_ = 0;
    std::string head_, tail_, text_;
};

// Reads what is there, at most 1 MiB at a time (a child that writes without a pause still lets the caller look
// at the clock and the bounds); returns false at end of file.
bool drain(int fd, KeptOutput &into)
{
    char buffer[65536];
    for (int reads = 0; reads < 16; ++reads) {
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
    return true;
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

ProcessEnding ending_of(int status)
{
    return WIFSIGNALED(status) ? ProcessEnding::killed_by_signal : ProcessEnding::exited;
}

// How long the pipes may stay open after the child has exited, held by something it started.
constexpr std::chrono::seconds after_exit_grace{2};

std::mutex leaders_mutex;
std::set<pid_t> live_leaders;  // the children started by a Process and not reaped yet

void unregister_leader(pid_t pid)
{
    const std::lock_guard<std::mutex> lock(leaders_mutex);
    live_leaders.erase(pid);
}

std::set<pid_t> leaders_now()
{
    const std::lock_guard<std::mutex> lock(leaders_mutex);
    return live_leaders;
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
        return false;
    }
}

void reap_orphans()
{
    for (pid_t zombie : orphan_zombies(leaders_now())) {
        int ignored = 0;
        reap(zombie, ignored, false);
    }
}

// Ends the job led by `leader`: SIGTERM to every process of it (its group, its descendants in other groups or
// sessions, the orphans that came back here), SIGKILL after a grace to whatever is left; reaps the leader unless
// `reaped` says it is already, and the orphans. Returns the leader's wait status (`status` when reaped already).
// A job that left nothing behind costs one look at the process table.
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

Process::Process(const ProcessRequest &request) : request_(request), started_(std::chrono::steady_clock::now())
{
    result_.command = join_command(request.argv);
    result_.timeout = request.timeout;
    result_.grace_after_output = request.grace_after_output;
    result_.flood_limit = request.flood_limit;
    if (request.argv.empty()) {
        result_.error = "no command";
        return;
    }
    // A child that stops reading its input must not take this process down with SIGPIPE.
    static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        result_.error = fmt::format("cannot make pipes: {}", std::strerror(errno));
        for (int *fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) {
            close_fd(*fd);
        }
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.input.empty() && !request.more_input) {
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
    int spawn_error = 0;
    {
        // Registered before anyone can look: a child of this process that is not a leader is an orphan.
        const std::lock_guard<std::mutex> lock(leaders_mutex);
        spawn_error =
            ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.empty() ? environ : envp.data());
        if (spawn_error == 0) {
            live_leaders.insert(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    if ((request.input.empty() && !request.more_input) || spawn_error != 0) {
        close_fd(in[1]);
    }
    if (spawn_error != 0) {
        close_fd(out[0]);
        close_fd(err[0]);
        result_.error = fmt::format("cannot start '{}': {}", request.argv[0], std::strerror(spawn_error));
        return;
    }
    pid_ = pid;
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    if (in_ >= 0) {
        ::fcntl(in_, F_SETFL, O_NONBLOCK);
    }
}

Process::~Process()
{
    if (pid_ > 0 && !reaped_) {
        end_job(pid_, false, 0);
        unregister_leader(pid_);
    }
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
}

void Process::signal(int number) const
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, number);
    }
}

ProcessResult Process::wait()
{
    if (pid_ <= 0 || reaped_) {
        result_.ending = ProcessEnding::not_started;
        return result_;
    }
    using clock = std::chrono::steady_clock;
    bool has_deadline = request_.timeout.count() > 0;
    auto deadline = started_ + request_.timeout;
    const auto interrupted = [&] { return request_.stop_on_interrupt && interrupt::requested(); };
    // Readable once the child has exited, so that its end is seen at once; without it, a short look every tick.
    const int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    bool out_open = true;
    bool err_open = true;
    bool exited = false;
    int status = 0;
    std::size_t input_sent = 0;
    std::optional<clock::time_point> exited_at;
    std::optional<clock::time_point> complete_at;  // when the output was complete
    std::optional<ProcessEnding> stop;
    KeptOutput kept_stdout(request_.stdout_edge);
    KeptOutput kept_stderr(request_.stderr_edge);
    const auto flooded = [&] {
        return request_.flood_limit > 0 && kept_stdout.total() + kept_stderr.total() > request_.flood_limit;
    };

    for (;;) {
        if (interrupted()) {
            stop = ProcessEnding::interrupted;
            break;
        }
        const auto now = clock::now();
        if (has_deadline && now >= deadline) {
            stop = ProcessEnding::timed_out;
            break;
        }
        if (complete_at && now >= *complete_at + request_.grace_after_output) {
            stop = ProcessEnding::stopped_after_output;
            break;
        }
        if (exited && !out_open && !err_open) {
            break;
        }
        // The child has exited but something it started still holds the pipes: give it a moment, then end it.
        if (exited_at && now - *exited_at > after_exit_grace) {
            break;
        }
        pollfd fds[5];
        nfds_t count = 0;
        if (in_ >= 0 && input_sent < request_.input.size()) {
            fds[count++] = {in_, POLLOUT, 0};
        }
        if (out_open) {
            fds[count++] = {out_, POLLIN, 0};
        }
        if (err_open) {
            fds[count++] = {err_, POLLIN, 0};
        }
        if (request_.stop_on_interrupt && interrupt::wake_fd() >= 0) {
            fds[count++] = {interrupt::wake_fd(), POLLIN, 0};
        }
        if (exit_fd >= 0 && !exited) {
            fds[count++] = {exit_fd, POLLIN, 0};
        }
        auto wait_until = now + std::chrono::milliseconds(exit_fd >= 0 || out_open || err_open ? 200 : 10);
        if (has_deadline) {
            wait_until = std::min(wait_until, deadline);
        }
        if (complete_at) {
            wait_until = std::min(wait_until, *complete_at + request_.grace_after_output);
        }
        if (exited_at) {
            wait_until = std::min(wait_until, *exited_at + after_exit_grace);
        }
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait_until - now).count() + 1;
        const int ready = ::poll(fds, count, static_cast<int>(std::max<long long>(wait_ms, 1)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (in_ >= 0 && input_sent < request_.input.size()) {
            const ssize_t n = ::write(in_, request_.input.data() + input_sent, request_.input.size() - input_sent);
            if (n > 0) {
                input_sent += static_cast<std::size_t>(n);
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                close_fd(in_);  // the child stopped reading
            }
        }
        if (in_ >= 0 && input_sent == request_.input.size() && !request_.more_input) {
            close_fd(in_);  // all given
        }
        if (out_open) {
            out_open = drain(out_, kept_stdout);
        }
        if (err_open) {
            err_open = drain(err_, kept_stderr);
        }
        if (flooded()) {
            stop = ProcessEnding::flooded;
            break;
        }
        if (!complete_at && request_.output_complete && request_.output_complete(kept_stdout.text())) {
            complete_at = clock::now();
            result_.complete_stdout_size = kept_stdout.text().size();
        }
        if (request_.timeout_update) {
            if (const std::optional<std::chrono::milliseconds> limit = request_.timeout_update()) {
                result_.timeout = *limit;
                has_deadline = limit->count() > 0;
                deadline = started_ + *limit;
            }
        }
        if (in_ >= 0 && request_.more_input) {
            if (const std::optional<std::string> more = request_.more_input()) {
                request_.input += *more;
            } else {
                request_.more_input = nullptr;  // nothing more to come: closed once the rest is written
                if (input_sent == request_.input.size()) {
                    close_fd(in_);
                }
            }
        }
        if (!exited && reap(pid_, status, false)) {
            exited = true;
            exited_at = clock::now();
        }
    }
    if (exit_fd >= 0) {
        ::close(exit_fd);
    }

    // Whatever the job left, in its group or not, ends here; the leader is reaped.
    status = end_job(pid_, exited, status);
    drain(out_, kept_stdout);
    drain(err_, kept_stderr);
    result_.stdout_text = kept_stdout.text();
    result_.stderr_text = kept_stderr.text();
    result_.ending = stop ? *stop : ending_of(status);
    reaped_ = true;
    unregister_leader(pid_);
    result_.exit_code = decode_status(status);
    result_.wall = clock::now() - started_;
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    return result_;
}

ProcessResult run_process(const ProcessRequest &request)
{
    Process process(request);
    return process.wait();
}

}  // namespace sweep
