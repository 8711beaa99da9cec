/*
 * Runs benchmark jobs under a time limit and decides what each result means for the verb.
 * JobLoop::run asks limit_ for the job's limit, calls run_job and passes the outcome to judged,
 * which feeds limit_ and the count in ended_after_result_, so later limits can rest on earlier
 * results. A caller then gives the result to policy, which lets the verb go on or puts its closing
 * messages together from the free functions. set_resume has to come before that, since an empty
 * JSON name yields no resume line.
 */
#include "runner/job_loop.hpp"

#include "process/process.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace sweep {

AfterJob after_job(const JobResult &result, bool keep_going)
{
    // Tested before keep_going is looked at, so an interrupt ends the verb even when failures are
    // tolerated.
    if (result.status == JobStatus::interrupted) {
        return AfterJob::interrupted;
    }
    return !result.ok() && !keep_going ? AfterJob::failed : AfterJob::go_on;
}

std::string finish_status(AfterJob after)
{
    // go_on would read as "failed" too, so this is to be asked only once a job has ended the verb,
    // as policy does by returning early.
    return after == AfterJob::interrupted ? "interrupted" : "failed";
}

std::string kept_note(const std::string &what, const std::vector<std::string> &files)
{
    std::vector<std::string> there;
    for (const std::string &file : files) {
        std::error_code error;
        // The error_code overload does not throw for a path that cannot be examined; such a path
        // counts as not there, as an empty name or a directory does.
        if (!file.empty() && std::filesystem::is_regular_file(file, error)) {
            there.push_back(file);
        }
    }
    if (there.empty()) {
        return "";
    }
    std::string names = there.front();
    for (std::size_t i = 1; i < there.size(); ++i) {
        // The last name is joined with " and ", the ones before it with a comma: a, b, c gives "a,
        // b and c".
        names += (i + 1 == there.size() ? " and " : ", ") + there[i];
    }
    return fmt::format("; {} kept in {}", what, names);
}

void say_written(const std::vector<std::string> &files, std::ostream &err)
{
    if (!files.empty()) {
        err << fmt::format("latency-sweep: written: {}\n", fmt::join(files, ", "));
    }
}

std::string stop_line(AfterJob after, const std::string &at, const std::string &qualifier, const std::string &kept)
{
    return after == AfterJob::interrupted ? fmt::format("latency-sweep: interrupted{}{}\n", at, kept)
                                          : fmt::format("latency-sweep: stopped{}{}\n", qualifier, kept);
}

std::string resume_command(const std::string &verb, const std::string &json, const std::vector<std::string> &launcher)
{
    const std::string file = !json.empty() && json.front() == '-' ? "./" + json : json;
    std::vector<std::string> words{"latency-sweep", verb, "--resume", file};
    if (!launcher.empty()) {
        words.emplace_back("--");
        words.insert(words.end(), launcher.begin(), launcher.end());
    }
    return join_command(words);
}

std::string resume_line(const std::string &verb, const std::string &json, const std::vector<std::string> &launcher)
{
    std::error_code error;
    if (json.empty() || !std::filesystem::is_regular_file(json, error)) {
        return "";
    }
    return fmt::format("latency-sweep: to go on: {}\n", resume_command(verb, json, launcher));
}

JobLoop::JobLoop(std::optional<std::chrono::milliseconds> timeout, bool keep_going, ExitStatus failed_status,
                 std::ostream &err)
    : limit_(timeout), keep_going_(keep_going), failed_status_(failed_status), err_(err)
{}

JobResult JobLoop::run(JobRequest request, std::int64_t loop)
{
    request.timeout = limit_.job(loop, request.expected_size);
    const std::int64_t size = request.expected_size;
    return judged(run_job(request), loop, size);
}

JobResult JobLoop::judged(JobResult result, std::int64_t loop, std::int64_t size)
{
    ended_after_result_ += result.ended_after_result ? 1 : 0;
    limit_.learn_job(loop, size, result);
    if (result.status == JobStatus::timed_out) {
        result.reason += limit_.note();
    }
    return result;
}

void JobLoop::say_ended_after_result() const
{
    err_ << ended_after_result_note(ended_after_result_);
}

std::optional<ExitStatus> JobLoop::policy(const JobResult &result, const JobStop &stop,
                                          const std::function<void(const std::string &)> &finish,
                                          const std::function<std::string()> &kept)
{
    const AfterJob after = after_job(result, keep_going_);
    if (after == AfterJob::go_on) {
        return std::nullopt;
    }
    // Comes before the closing lines because resume_line tests the disk for the JSON: a file that
    // finish writes would be missed if the order were turned.
    finish(finish_status(after));
    say_ended_after_result();
    if (after == AfterJob::failed) {
        err_ << "latency-sweep: " << result.message(stop.job);
    }
    err_ << stop_line(after, stop.at, stop.qualifier, kept());
    err_ << resume_line(resume_.verb, resume_.json, resume_.launcher);
    return after == AfterJob::interrupted ? ExitStatus::interrupted : failed_status_;
}

}  // namespace sweep
