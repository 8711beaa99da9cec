// The child-process runner every caller shares, through real processes: why each one stopped, what it wrote,
// what it was given, and that nothing it started outlives a timeout, in its process group or not.
#include "process/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using sweep::ProcessEnding;

struct EndingCase {
    std::string name;
    std::vector<std::string> argv;
    ProcessEnding ending;
    int exit_code;
    std::string why;
    std::string how;  // the same as a clause after "the launcher"
};

class ProcessEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(ProcessEndingTest, SaysWhyItStopped)
{
    const EndingCase &c = GetParam();
    sweep::ProcessRequest request;
    request.argv = c.argv;
    request.timeout = 2s;
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.ending, c.ending);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.why().rfind(c.why, 0), 0u) << result.why();
    EXPECT_EQ(result.how_it_ended().rfind(c.how, 0), 0u) << result.how_it_ended();
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessEndingTest,
                         testing::Values(EndingCase{"Exited",
                                                    {"sh", "-c", "exit 3"},
                                                    ProcessEnding::exited,
                                                    3,
                                                    "exited with status 3",
                                                    "exited with status 3"},
                                         EndingCase{"Killed",
                                                    {"sh", "-c", "kill -9 $$"},
                                                    ProcessEnding::killed_by_signal,
                                                    137,
                                                    "killed by signal 9",
                                                    "was killed by signal 9"},
                                         EndingCase{"NotStarted",
                                                    {"/nonexistent/program"},
                                                    ProcessEnding::not_started,
                                                    0,
                                                    "cannot start '/nonexistent/program'",
                                                    "could not start: cannot start '/nonexistent/program'"},
                                         EndingCase{"TimedOut",
                                                    {"sleep", "30"},
                                                    ProcessEnding::timed_out,
                                                    143,
                                                    "no end after 2.0 s",
                                                    "had no end after 2.0 s and was stopped"}),
                         [](const auto &info) { return info.param.name; });

struct LimitUpdateCase {
    std::string name;
    std::chrono::milliseconds first;    // the limit it starts with
    std::chrono::milliseconds updated;  // set once the child's first line is out
    ProcessEnding ending;
};

class ProcessLimitUpdate : public testing::TestWithParam<LimitUpdateCase> {};

// A limit set anew as the child's output tells what it will take: shortened, it stops the child then; lifted or
// lengthened, the child ends on its own past the first limit.
TEST_P(ProcessLimitUpdate, TheLimitInForceIsTheLastSet)
{
    const LimitUpdateCase &c = GetParam();
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c", "echo started; sleep 2; exit 0"};
    request.timeout = c.first;
    std::string seen;
    request.output_complete = [&](const std::string &text) {
        seen = text;
        return false;
    };
    bool updated = false;
    request.timeout_update = [&]() -> std::optional<std::chrono::milliseconds> {
        if (updated || seen.find('\n') == std::string::npos) {
            return std::nullopt;
        }
        updated = true;
        return c.updated;
    };
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.ending, c.ending) << result.why();
    if (c.ending == ProcessEnding::timed_out) {
        EXPECT_LT(result.wall, std::chrono::milliseconds(1900));
        EXPECT_EQ(result.timeout, c.updated);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessLimitUpdate,
                         testing::Values(LimitUpdateCase{"Shortened", std::chrono::seconds(60),
                                                         std::chrono::milliseconds(300), ProcessEnding::timed_out},
                                         LimitUpdateCase{"Lifted", std::chrono::milliseconds(1000),
                                                         std::chrono::milliseconds(0), ProcessEnding::exited},
                                         LimitUpdateCase{"Lengthened", std::chrono::milliseconds(1000),
                                                         std::chrono::seconds(60), ProcessEnding::exited}),
                         [](const auto &info) { return info.param.name; });

TEST(Process, CapturesBothOutputsAndGivesInputAndEnvironment)
{
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c", "read line; echo \"$line $EXTRA\"; echo oops >&2"};
    request.input = "hello\n";
    request.environment = {"EXTRA=world"};
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_TRUE(result.exited_zero());
    EXPECT_EQ(result.stdout_text, "hello world\n");
    EXPECT_EQ(result.stderr_text, "oops\n");
}

// The pid a child wrote to `pidfile`, and whether that process is gone (or a zombie left for its parent).
pid_t read_pid(const std::filesystem::path &pidfile)
{
    std::ifstream in(pidfile);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

bool gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
}

bool gone_within(pid_t pid, std::chrono::milliseconds bound)
{
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!gone(pid) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
    return gone(pid);
}

struct LeftoverCase {
    std::string name;
    std::string start;  // how the child starts its own child, in sh
};

class ProcessLeftovers : public testing::TestWithParam<LeftoverCase> {};

// A child's own child is ended with it on timeout, whether it stayed in the child's process group or left for a
// session of its own (as Hydra's proxy does).
TEST_P(ProcessLeftovers, TimeoutEndsWhatTheChildStarted)
{
    const auto pidfile =
        std::filesystem::temp_directory_path() / ("process-test-" + GetParam().name + "-" + std::to_string(::getpid()));
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c",
                    GetParam().start + " sleep 30 </dev/null >/dev/null 2>&1 & echo $! > " + pidfile.string() +
                        "; wait"};
    request.timeout = 500ms;
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.ending, ProcessEnding::timed_out);
    const pid_t grandchild = read_pid(pidfile);
    std::filesystem::remove(pidfile);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(gone_within(grandchild, 2s)) << "the child's own child is still running";
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessLeftovers,
                         testing::Values(LeftoverCase{"SameGroup", ""}, LeftoverCase{"OwnSession", "setsid"}),
                         [](const auto &info) { return info.param.name; });

// A child that has written all it will and does not end is stopped after the grace, its output kept.
TEST(Process, StopsAChildThatDoesNotEndAfterItsOutput)
{
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c", "echo done; exec sleep 30"};
    request.output_complete = [](const std::string &text) { return text == "done\n"; };
    request.grace_after_output = 300ms;
    request.timeout = 20s;
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.ending, ProcessEnding::stopped_after_output);
    EXPECT_EQ(result.stdout_text, "done\n");
    EXPECT_LT(result.wall, 10s);
    EXPECT_EQ(result.why(), "its output was complete but it did not end within 0.3 s; it was stopped");
}

struct OutputBoundCase {
    std::string name;
    std::string script;  // sh: what the child writes
    std::size_t flood_limit;
    ProcessEnding ending;
    std::string stdout_kept;  // a regular expression for the whole kept text
    std::string stderr_kept;
};

class OutputBound : public testing::TestWithParam<OutputBoundCase> {};

// With an edge of 8 bytes: a short output kept whole; a long one as its first and last 8 bytes around a line that
// says how much was left out; a child that writes without end stopped at the flood limit, whichever output it
// writes to.
TEST_P(OutputBound, KeepsTheEdgesAndStopsAFlood)
{
    const OutputBoundCase &c = GetParam();
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c", c.script};
    request.stdout_edge = request.stderr_edge = 8;
    request.flood_limit = c.flood_limit;
    request.timeout = 60s;
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.ending, c.ending) << result.why();
    EXPECT_TRUE(std::regex_match(result.stdout_text, std::regex(c.stdout_kept))) << result.stdout_text;
    EXPECT_TRUE(std::regex_match(result.stderr_text, std::regex(c.stderr_kept))) << result.stderr_text;
    EXPECT_LT(result.wall, 30s);
    if (c.ending == ProcessEnding::flooded) {
        EXPECT_EQ(result.why(), "it wrote more than 1 MiB of output; it was stopped");
    }
}

const std::string left_out = R"(\n\[\.\.\. [0-9]+ bytes left out \.\.\.\]\n[\s\S]{8})";

INSTANTIATE_TEST_SUITE_P(Table, OutputBound,
                         testing::Values(OutputBoundCase{"Short", "echo 0123456789ab; echo oops >&2", 0,
                                                         ProcessEnding::exited, "0123456789ab\n", "oops\n"},
                                         OutputBoundCase{
                                             "Long",
                                             "printf HEAD5678; printf 'x%.0s' $(seq 1000); printf 1234TAIL; "
                                             "printf 'E%.0s' $(seq 30) >&2",
                                             0, ProcessEnding::exited,
                                             R"(HEAD5678\n\[\.\.\. 1000 bytes left out \.\.\.\]\n1234TAIL)",
                                             R"(EEEEEEEE\n\[\.\.\. 14 bytes left out \.\.\.\]\nEEEEEEEE)"},
                                         OutputBoundCase{"FloodOnStandardOutput", "exec yes flood", 1024 * 1024,
                                                         ProcessEnding::flooded, "flood\nfl" + left_out, ""},
                                         OutputBoundCase{"FloodOnStandardError", "exec yes flood >&2", 1024 * 1024,
                                                         ProcessEnding::flooded, "", "flood\nfl" + left_out}),
                         [](const auto &info) { return info.param.name; });

// This tool ignores SIGXFSZ (its own writes past a file size limit then fail with a message); a child gets the
// signal's default back, as every signal the tool catches or ignores, so that it behaves as started from a shell.
TEST(Process, AChildGetsTheSignalsThisToolIgnoresAtTheirDefault)
{
    const auto dir = std::filesystem::temp_directory_path() / ("process-xfsz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto before = std::signal(SIGXFSZ, SIG_IGN);
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c", "ulimit -f 1 && exec head -c 5000 /dev/zero > " + (dir / "big").string()};
    request.timeout = 20s;
    const sweep::ProcessResult result = sweep::run_process(request);
    std::signal(SIGXFSZ, before);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(result.ending, ProcessEnding::killed_by_signal) << result.why() << ": " << result.stderr_text;
    EXPECT_EQ(result.exit_code, 128 + SIGXFSZ);
}

TEST(JoinCommand, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(sweep::join_command({"mpiexec", "-n", "2", "a b", "it's", ""}), "mpiexec -n 2 'a b' 'it'\\''s' ''");
}

// Input given as the child runs: each piece once the child has answered the one before (cat echoes it), and
// standard input closed when no more comes, which ends cat.
TEST(Process, TakesMoreInputAsItRuns)
{
    std::vector<std::string> pieces{"one\n", "two\n", "three\n"};
    std::size_t given = 0;
    std::string seen;
    sweep::ProcessRequest request;
    request.argv = {"cat"};
    request.timeout = std::chrono::seconds(20);
    request.output_complete = [&](const std::string &text) {
        seen = text;
        return false;
    };
    request.more_input = [&]() -> std::optional<std::string> {
        if (given == pieces.size()) {
            return std::nullopt;
        }
        std::string so_far;
        for (std::size_t i = 0; i < given; ++i) {
            so_far += pieces[i];
        }
        if (seen != so_far) {
            return std::string();  // the last piece not answered yet
        }
        return pieces[given++];
    };
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_TRUE(result.exited_zero()) << result.why();
    EXPECT_EQ(result.stdout_text, "one\ntwo\nthree\n");
}

}  // namespace
