// Process: a child started (process/child_start), watched while it runs (its input fed, its outputs kept, its
// bounds applied) and ended with everything it started (process/job_ending).
#include "process/process.hpp"

#include "process/child_start.hpp"
#include "process/interrupt.hpp"
#include "process/job_ending.hpp"
#include "process/kept_output.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sweep {

namespace {

using clock = std::chrono::steady_clock;

// How long the pipes may stay open after the child has exited, held by something it started.
constexpr std::chrono::seconds after_exit_grace{2};

// One wait for a running child: its input fed, its outputs kept, its bounds looked at, its exit seen, until it
// has ended and closed its pipes or a bound says it is to be stopped.
class ChildWatch {
public:
    ChildWatch(ProcessRequest &request, ProcessResult &result, pid_t pid, clock::time_point started, int &in, int out,
               int err, KeptOutput &kept_stdout, KeptOutput &kept_stderr)
        : request_(request), result_(result), pid_(pid), started_(started), in_(in), out_(out), err_(err),
          kept_stdout_(kept_stdout), kept_stderr_(kept_stderr), has_deadline_(request.timeout.count() > 0),
          deadline_(started + request.timeout),
          // Readable once the child has exited, so that its end is seen at once; without it, a short look every
          // tick.
          exit_fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
    {}
    ~ChildWatch()
    {
        if (exit_fd_ >= 0) {
            ::close(exit_fd_);
        }
    }
    ChildWatch(const ChildWatch &) = delete;
    ChildWatch &operator=(const ChildWatch &) = delete;

    // Watches until the end; returns why the child is to be stopped, or nullopt when it ended (or the wait can no
    // longer tell).
    std::optional<ProcessEnding> run()
    {
        for (;;) {
            if (std::optional<ProcessEnding> stop = bound_reached()) {
                return stop;
            }
            if (done_waiting(clock::now()) || !poll_once()) {
                return std::nullopt;
            }
            feed_input();
            read_outputs();
            if (flooded()) {
                return ProcessEnding::flooded;
            }
            take_news();
            if (!exited_ && reap(pid_, status_, false)) {
                exited_ = true;
                exited_at_ = clock::now();
            }
        }
    }

    bool exited() const { return exited_; }
    int status() const { return status_; }

private:
    // Ctrl-C, the time limit, or the grace after a complete output.
    std::optional<ProcessEnding> bound_reached() const
    {
        if (request_.stop_on_interrupt && interrupt::requested()) {
            return ProcessEnding::interrupted;
        }
        const auto now = clock::now();
        if (has_deadline_ && now >= deadline_) {
            return ProcessEnding::timed_out;
        }
        if (complete_at_ && now >= *complete_at_ + request_.grace_after_output) {
            return ProcessEnding::stopped_after_output;
        }
        return std::nullopt;
    }

    // The child has exited and its pipes are closed, or it has exited but something it started still holds the
    // pipes past a moment's grace (it is ended with the job).
    bool done_waiting(clock::time_point now) const
    {
        return (exited_ && !out_open_ && !err_open_) || (exited_at_ && now - *exited_at_ > after_exit_grace);
    }

    bool input_pending() const { return in_ >= 0 && input_sent_ < request_.input.size(); }

    // Sleeps until a pipe, Ctrl-C or the child's exit has news, or the nearest bound; false when poll failed.
    bool poll_once() const
    {
        const auto now = clock::now();
        pollfd fds[5];
        nfds_t count = 0;
        if (input_pending()) {
            fds[count++] = {in_, POLLOUT, 0};
        }
        if (out_open_) {
            fds[count++] = {out_, POLLIN, 0};
        }
        if (err_open_) {
            fds[count++] = {err_, POLLIN, 0};
        }
        if (request_.stop_on_interrupt && interrupt::wake_fd() >= 0) {
            fds[count++] = {interrupt::wake_fd(), POLLIN, 0};
        }
        if (exit_fd_ >= 0 && !exited_) {
            fds[count++] = {exit_fd_, POLLIN, 0};
        }
        auto wait_until = now + std::chrono::milliseconds(exit_fd_ >= 0 || out_open_ || err_open_ ? 200 : 10);
        if (has_deadline_) {
            wait_until = std::min(wait_until, deadline_);
        }
        if (complete_at_) {
            wait_until = std::min(wait_until, *complete_at_ + request_.grace_after_output);
        }
        if (exited_at_) {
            wait_until = std::min(wait_until, *exited_at_ + after_exit_grace);
        }
        const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait_until - now).count() + 1;
        const int ready = ::poll(fds, count, static_cast<int>(std::max<long long>(wait_ms, 1)));
        return ready >= 0 || errno == EINTR;
    }

    // Writes what standard input can take now; closes it once all is given, or when the child stopped reading.
    void feed_input()
    {
        if (input_pending()) {
            const ssize_t n = ::write(in_, request_.input.data() + input_sent_, request_.input.size() - input_sent_);
            if (n > 0) {
                input_sent_ += static_cast<std::size_t>(n);
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                close_fd(in_);  // the child stopped reading
            }
        }
        if (in_ >= 0 && input_sent_ == request_.input.size() && !request_.more_input) {
            close_fd(in_);  // all given
        }
    }

    void read_outputs()
    {
        if (out_open_) {
            out_open_ = drain(out_, kept_stdout_);
        }
        if (err_open_) {
            err_open_ = drain(err_, kept_stderr_);
        }
    }

    bool flooded() const
    {
        return request_.flood_limit > 0 && kept_stdout_.total() + kept_stderr_.total() > request_.flood_limit;
    }

    // What the output says now: whether it is complete, a new time limit, more input.
    void take_news()
    {
        if (!complete_at_ && request_.output_complete && request_.output_complete(kept_stdout_.text())) {
            complete_at_ = clock::now();
            result_.complete_stdout_size = kept_stdout_.text().size();
        }
        if (request_.timeout_update) {
            if (const std::optional<std::chrono::milliseconds> limit = request_.timeout_update()) {
                result_.timeout = *limit;
                has_deadline_ = limit->count() > 0;
                deadline_ = started_ + *limit;
            }
        }
        if (in_ >= 0 && request_.more_input) {
            if (const std::optional<std::string> more = request_.more_input()) {
                request_.input += *more;
            } else {
                request_.more_input = nullptr;  // nothing more to come: closed once the rest is written
                if (input_sent_ == request_.input.size()) {
                    close_fd(in_);
                }
            }
        }
    }

    ProcessRequest &request_;
    ProcessResult &result_;
    const pid_t pid_;
    const clock::time_point started_;
    int &in_;
    const int out_;
    const int err_;
    KeptOutput &kept_stdout_;
    KeptOutput &kept_stderr_;
    bool has_deadline_;
    clock::time_point deadline_;
    const int exit_fd_;
    bool out_open_ = true;
    bool err_open_ = true;
    bool exited_ = false;
    int status_ = 0;
    std::size_t input_sent_ = 0;
    std::optional<clock::time_point> exited_at_;
    std::optional<clock::time_point> complete_at_;  // when the output was complete
};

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
    const StartedChild child = start_child(request);
    if (child.pid <= 0) {
        result_.error = child.error;
        return;
    }
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    err_ = child.err;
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
    KeptOutput kept_stdout(request_.stdout_edge);
    KeptOutput kept_stderr(request_.stderr_edge);
    std::optional<ProcessEnding> stop;
    bool exited = false;
    int status = 0;
    {
        ChildWatch watch(request_, result_, pid_, started_, in_, out_, err_, kept_stdout, kept_stderr);
        stop = watch.run();
        exited = watch.exited();
        status = watch.status();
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
