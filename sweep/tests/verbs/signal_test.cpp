// The signals that end a tool from outside: SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT (Ctrl-\)
// all stop the running job with everything it started, leave the files final with their status, and exit 130, in
// `run` and in `matrix`; a file size limit (ulimit -f) makes a write fail, which is a message and exit status 2,
// the files as they were and no temporary file left beside them, rather than SIGXFSZ killing the tool mid-write.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "launch/affinity.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sweep::test::stand_in;

using sweep::test::running;

// The processes whose command line names `text` (the benchmark copied into a test's folder).
std::vector<pid_t> processes_naming(const std::string &text)
{
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) {
            continue;
        }
        std::string cmdline = sweep::test::read_file(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos && running(std::stoi(name))) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

std::string signal_name(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    }
    return std::to_string(number);
}

class RunSignal : public testing::TestWithParam<int> {};

// The stand-in hangs at 16 B (sequential sizes 0 to 64, two runs each) and writes its pid; the tool is signalled
// while that job runs.
TEST_P(RunSignal, EndsTheJobAndLeavesTheFilesFinal)
{
    const int number = GetParam();
    const sweep::test::ScratchDir dir("run-signal-" + signal_name(number));
    const std::string csv = (dir / "sweep.csv").string();
    const std::string json = (dir / "sweep.json").string();
    const auto pidfile = dir / "job.pid";
    sweep::test::Child tool(
        sweep::test::tool_command({"run", "--sizes", "0-64", "--repeats", "2", "--loop", "100", "--csv", csv, "--json",
                                   json, "--sequential", "--", stand_in, "hang-at", "16"},
                                  {"STAND_IN_PIDFILE=" + pidfile.string()}, 60s));
    ASSERT_TRUE(tool.started());
    const pid_t job = sweep::test::wait_for_pid(pidfile, 30s);
    ASSERT_GT(job, 0);
    std::this_thread::sleep_for(100ms);  // the stand-in has exec'd its sleep
    tool.signal(number);
    const sweep::test::Finished result = tool.wait();

    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 130) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("interrupted at size 16 B; 5 complete sizes (10 runs) kept in"),
              std::string::npos)
        << result.stderr_text;
    EXPECT_FALSE(running(job)) << "the hung job outlived the tool";
    EXPECT_EQ(sweep::read_csv(csv).rows.size(), 5u);
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "interrupted");
    EXPECT_EQ(document["sizes"].size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Table, RunSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto &info) { return signal_name(info.param); });

class MatrixSignal : public testing::TestWithParam<int> {};

// A long matrix of two cores under the built launcher, signalled once its first run is in the CSV: no process of
// the job (the launcher, its proxy, the ranks of the benchmark copied into the test's folder) outlives the tool,
// and the JSON says how the matrix ended.
TEST_P(MatrixSignal, EndsTheJobAndGivesTheJsonItsStatus)
{
    const std::vector<int> usable = sweep::usable_cores();
    if (usable.size() < 2) {
        GTEST_SKIP() << "a matrix needs two cores; this process may run on one";
    }
    const int number = GetParam();
    const sweep::test::ScratchDir dir("matrix-signal-" + signal_name(number));
    const std::string benchmark = (dir / "latency").string();
    std::filesystem::copy_file(sweep::test::benchmark, benchmark);
    std::filesystem::permissions(benchmark, std::filesystem::perms::owner_all);
    const std::string csv = (dir / "m.csv").string();
    const std::string json = (dir / "m.json").string();
    sweep::test::Child tool(sweep::test::tool_command(
        {"matrix", "--cores", std::to_string(usable.front()) + "," + std::to_string(usable.back()), "--repeats",
         "100000", "--loop", "20000", "--latency", benchmark, "--csv", csv, "--json", json, "--",
         MPIEXEC_EXECUTABLE_PATH},
        {}, 120s));
    ASSERT_TRUE(tool.started());
    const std::string first_row = fmt::format("\n{},", usable.front());
    sweep::test::wait_until([&] { return sweep::test::read_file(csv).find(first_row) != std::string::npos; }, 60s);
    std::this_thread::sleep_for(30ms);  // the next job is running
    tool.signal(number);
    const sweep::test::Finished result = tool.wait();

    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 130) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep: interrupted; every completed run kept in"), std::string::npos)
        << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep: to go on: latency-sweep matrix --resume " + json + " -- " +
                                      MPIEXEC_EXECUTABLE_PATH + "\n"),
              std::string::npos)
        << result.stderr_text;
    const std::vector<pid_t> left = processes_naming(dir.string());
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the job outlived the tool";
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
    }
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "interrupted");
    EXPECT_GE(document["runs"].size(), 1u);
    EXPECT_EQ(document["runs"].size(), sweep::read_csv(csv).rows.size());
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixSignal, testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto &info) { return signal_name(info.param); });

// A matrix that ends by itself says so in its JSON too.
TEST(MatrixStatus, ACompleteMatrixSaysSo)
{
    const std::vector<int> usable = sweep::usable_cores();
    if (usable.size() < 2) {
        GTEST_SKIP() << "a matrix needs two cores; this process may run on one";
    }
    const sweep::test::ScratchDir dir("matrix-status");
    const std::string json = (dir / "m.json").string();
    const sweep::test::Finished result = sweep::test::run_tool(
        {"matrix", "--cores", std::to_string(usable.front()) + "," + std::to_string(usable.back()), "--repeats", "1",
         "--loop", "100", "--json", json, "--", MPIEXEC_EXECUTABLE_PATH},
        120s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(sweep::read_json(json)["status"], "complete");
}

struct FileSizeCase {
    std::string name;
    std::vector<std::string> args;  // the verb and its options; --csv and --json follow, then the stand-in
};

void PrintTo(const FileSizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class FileSizeLimit : public testing::TestWithParam<FileSizeCase> {};

// Under a limit of 20000 bytes a file (the JSON, rewritten after every run) soon cannot be written whole.
TEST_P(FileSizeLimit, AWriteBeyondItFailsWithAMessage)
{
    const FileSizeCase &c = GetParam();
    const sweep::test::ScratchDir dir("file-size-" + c.name);
    const std::string csv = (dir / "s.csv").string();
    const std::string json = (dir / "s.json").string();
    sweep::test::Command request;
    request.argv = {"prlimit", "--fsize=20000", sweep::test::tool};
    request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
    request.argv.insert(request.argv.end(), {"--csv", csv, "--json", json, "--", stand_in, "ok"});
    request.time_limit = 120s;
    const sweep::test::Finished result = sweep::test::run(request);

    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(json + ": cannot write the file: " + std::strerror(EFBIG)), std::string::npos)
        << result.stderr_text;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"s.csv", "s.json"})) << "a temporary file was left beside them";
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["tool"], "latency-sweep");
    EXPECT_EQ(document["status"], "running");
    EXPECT_FALSE(document["sizes"].empty()) << "the JSON lost what it held before the write that failed";
    EXPECT_FALSE(sweep::read_csv(csv).rows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSizeLimit,
    testing::Values(FileSizeCase{"run", {"run", "--sizes", "0-4M", "--repeats", "3", "--loop", "100"}},
                    FileSizeCase{"ab",
                                 {"ab", "--base-latency", LATENCY_BINARY, "--new-latency", LATENCY_BINARY, "--sizes",
                                  "0-4M", "--repeats", "3", "--loop", "100"}}),
    [](const auto &info) { return info.param.name; });

}  // namespace
