/*
 * Turns a test's command into a request for the process runner, and the runner's result into the
 * one record tests check. `run` goes through `Child`, so a blocking run and one watched while
 * alive share the same conversions in `request_of` and `Child::wait`. The process queries read
 * `/proc` through `read_file`, whose empty text for an unreadable file stands for a process that
 * is gone.
 */
#include "test_support/harness.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace test_support {

ScratchDir::ScratchDir(const std::string &label)
{
    std::string pattern = (std::filesystem::temp_directory_path() / ("latency-test-" + label + "-XXXXXX")).string();
    // mkdtemp overwrites the six X in place, so `pattern` must be writable and afterwards holds
    // the real folder name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder from " + pattern);
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // The overload taking an error code reports a failed removal without throwing a filesystem
    // error out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

namespace {

sweep::ProcessRequest request_of(const Command &command)
{
    sweep::ProcessRequest request;
    request.argv = command.argv;
    if (!command.folder.empty()) {
        // env(1) starts the program in the folder: the runner starts every child where this process is.
        request.argv.insert(request.argv.begin(), {"env", "-C", command.folder.string()});
    }
    request.environment = command.environment;
    request.timeout = command.time_limit;
    if (command.last_output) {
        // The pattern is captured by copy, so the request does not depend on `command` outliving
        // it. match_continuous ties the match to the start of the output.
        request.output_complete = [pattern = *command.last_output](const std::string &out) {
            return std::regex_search(out, pattern, std::regex_constants::match_continuous);
        };
        request.grace_after_output = command.grace_after_output;
    }
    return request;
}

}  // namespace

Child::Child(const Command &command) : process_(request_of(command)) {}

Finished Child::wait()
{
    const sweep::ProcessResult done = process_.wait();
    Finished finished;
    finished.ending = done.ending;
    const bool started = done.ending != sweep::ProcessEnding::not_started;
    const bool ended_by_itself =
        done.ending == sweep::ProcessEnding::exited || done.ending == sweep::ProcessEnding::killed_by_signal;
    finished.exit_code = ended_by_itself ? done.exit_code : -1;
    finished.stdout_text = done.stdout_text;
    finished.stderr_text = started ? done.stderr_text : done.error;
    finished.wall = done.wall;
    finished.command = done.command;
    finished.how = done.why();
    return finished;
}

Finished run(const Command &command)
{
    return Child(command).wait();
}

bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the clock, so even a zero limit gives it one try.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool running(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces or a ')', so the last one is sought: in "42
    // (a) b) S 7" the state S stands two characters after it.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t parent_of(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    return parent;
}

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path &path, const std::string &text)
{
    // The temporary stream closes at the end of this statement, so the text is flushed before a
    // program started next reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": blank lines are kept, and the final line end adds none.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace test_support
