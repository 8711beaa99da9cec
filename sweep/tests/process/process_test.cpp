// The child-process runner every caller shares, through real processes: why each one stopped, what it wrote,
// what it was given, and that nothing of its group outlives a timeout.
#include "process/process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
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
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessEndingTest,
    testing::Values(
        EndingCase{"Exited", {"sh", "-c", "exit 3"}, ProcessEnding::exited, 3, "exited with status 3"},
        EndingCase{"Killed", {"sh", "-c", "kill -9 $$"}, ProcessEnding::killed_by_signal, 137, "killed by signal 9"},
        EndingCase{"NotStarted",
                   {"/nonexistent/program"},
                   ProcessEnding::not_started,
                   0,
                   "cannot start '/nonexistent/program'"},
        EndingCase{"TimedOut", {"sleep", "30"}, ProcessEnding::timed_out, 143, "no end after 2.0 s"}),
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

TEST(Process, TimeoutStopsTheWholeGroup)
{
    const auto pidfile = std::filesystem::temp_directory_path() / ("process-test-" + std::to_string(::getpid()));
    sweep::ProcessRequest request;
    request.argv = {"sh", "-c", "sleep 30 & echo $! > " + pidfile.string() + "; wait"};
    request.timeout = 500ms;
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.ending, ProcessEnding::timed_out);
    std::ifstream in(pidfile);
    pid_t grandchild = 0;
    in >> grandchild;
    std::filesystem::remove(pidfile);
    ASSERT_GT(grandchild, 0);
    // Gone, or a zombie left for its new parent to reap.
    const auto gone = [&] {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (!gone() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone()) << "the child's own child is still running";
}

TEST(JoinCommand, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(sweep::join_command({"mpiexec", "-n", "2", "a b", "it's", ""}), "mpiexec -n 2 'a b' 'it'\\''s' ''");
}

}  // namespace
