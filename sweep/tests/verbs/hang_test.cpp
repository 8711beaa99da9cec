// Jobs that do not end as they should, played by the stand-in launcher: one that writes its result line and then
// hangs (as MPICH 4.0.2 over UCX's TCP can in MPI_Finalize) keeps its figure and is ended after a grace, with or
// without --timeout; one that hangs without its line is stopped by the default limit; a child that a job starts
// in a session of its own is ended with the job, whether the job ends by itself or by Ctrl-C; a launcher whose
// --version hangs is stopped, with its child, after its limit or on Ctrl-C.
#include "files/json_file.hpp"
#include "process/process.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sweep::test::stand_in;

using sweep::test::running;

// How a tool ended whose stand-in job starts a child and writes the child's pid to its pidfile.
struct EndedWithChild {
    sweep::test::Finished result;
    pid_t child = 0;  // 0: it did not start (the failure said)
};

// Runs latency-sweep with `args`, the stand-in told to write its child's pid to `pidfile` (and the variables of
// `environment`), and, once the child has started, Ctrl-C to the tool when `interrupt`.
EndedWithChild run_with_child(const std::vector<std::string> &args, const std::filesystem::path &pidfile,
                              std::vector<std::string> environment, bool interrupt)
{
    environment.insert(environment.begin(), "STAND_IN_PIDFILE=" + pidfile.string());
    sweep::test::Child tool(sweep::test::tool_command(args, environment, 60s));
    if (!tool.started()) {
        ADD_FAILURE() << "latency-sweep did not start";
        return {};
    }
    const pid_t child = sweep::test::wait_for_pid(pidfile, 30s);
    if (child <= 0) {
        ADD_FAILURE() << "the stand-in's child did not start within 30 s";
        return {};
    }
    if (interrupt) {
        std::this_thread::sleep_for(100ms);
        tool.signal(SIGINT);
    }
    return {tool.wait(), child};
}

struct HangCase {
    std::string name;
    std::vector<std::string> options;
};

class HungAfterResult : public testing::TestWithParam<HangCase> {};

TEST_P(HungAfterResult, KeepsTheFigureAndEndsTheJob)
{
    const sweep::test::ScratchDir dir("hang-" + GetParam().name);
    const std::string json = (dir / "sweep.json").string();
    const auto pidfile = dir / "job.pid";
    ::setenv("STAND_IN_PIDFILE", pidfile.c_str(), 1);
    std::vector<std::string> args = {"run", "--sizes", "8,16", "--repeats", "1", "--loop", "100", "--json", json};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.insert(args.end(), {"--", stand_in, "line-then-hang"});
    const sweep::test::Finished result = sweep::test::run_tool(args, 60s);
    ::unsetenv("STAND_IN_PIDFILE");

    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_LT(result.wall, 40s);
    const std::string note = "2 jobs wrote their result line but did not end within 3 s; the tool ended them";
    const auto first = result.stderr_text.find(note);
    EXPECT_NE(first, std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find(note, first + 1), std::string::npos) << "said more than once";
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"].size(), 2u);
    for (const nlohmann::json &size : document["sizes"]) {
        ASSERT_EQ(size["runs"].size(), 1u);
        EXPECT_EQ(size["runs"][0]["latency_us"], 1.5);
        EXPECT_EQ(size["runs"][0]["ended_after_result"], true);
    }
    const pid_t job = sweep::test::wait_for_pid(pidfile, 1s);
    ASSERT_GT(job, 0);
    EXPECT_FALSE(running(job));
}

INSTANTIATE_TEST_SUITE_P(Table, HungAfterResult,
                         testing::Values(HangCase{"WithoutTimeout", {}},
                                         HangCase{"TimeoutBeforeTheGrace", {"--timeout", "1"}}),
                         [](const auto &info) { return info.param.name; });

struct LeftBehindCase {
    std::string name;
    std::string mode;  // the stand-in's mode
    bool interrupt;    // Ctrl-C once the job has started its child
    int exit_code;
};

class LeftBehind : public testing::TestWithParam<LeftBehindCase> {};

// The stand-in starts a child in a session of its own, out of reach of its process group, as Hydra starts its
// proxy; once the tool has exited, that child must be gone too.
TEST_P(LeftBehind, EndsWhatTheJobStartedOutsideItsGroup)
{
    const LeftBehindCase &c = GetParam();
    const sweep::test::ScratchDir dir("left-behind-" + c.name);
    const auto pidfile = dir / "child.pid";
    const auto [result, child] = run_with_child(
        {"run", "--sizes", "8", "--repeats", "1", "--loop", "100", "--", stand_in, c.mode}, pidfile, {}, c.interrupt);
    ASSERT_GT(child, 0);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_text;
    EXPECT_FALSE(running(child)) << "the job's child in a session of its own outlived the tool";
}

INSTANTIATE_TEST_SUITE_P(Table, LeftBehind,
                         testing::Values(LeftBehindCase{"JobEndsByItself", "fork-away", false, 0},
                                         LeftBehindCase{"Interrupted", "fork-away-hang", true, 130}),
                         [](const auto &info) { return info.param.name; });

// Without --timeout, no run waits for ever: once the first jobs have shown the launch time, a job that hangs is
// stopped after the floor of the default limit.
TEST(DefaultLimit, StopsAJobThatHangs)
{
    const sweep::test::ScratchDir dir("default-limit");
    const sweep::test::Finished result = sweep::test::run_tool(
        {"run", "--sizes", "8,16", "--repeats", "1", "--loop", "100", "--sequential", "--", stand_in, "hang-at", "16"},
        90s);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 1) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("size 16 B: no end after 30.0 s; the job was stopped (the default limit"),
              std::string::npos)
        << result.stderr_text;
    EXPECT_LT(result.wall, 60s);
}

struct VersionCase {
    std::string name;
    std::vector<std::string> args;  // the stand-in's words follow
    bool interrupt;                 // Ctrl-C while --version hangs
    int exit_code;
    std::string message;
};

class HangingVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(HangingVersion, IsStoppedWithItsChild)
{
    const VersionCase &c = GetParam();
    const sweep::test::ScratchDir dir("version-" + c.name);
    const auto pidfile = dir / "version-child.pid";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--", stand_in, "ok"});
    const auto [result, child] = run_with_child(args, pidfile, {"STAND_IN_VERSION=hang"}, c.interrupt);
    ASSERT_GT(child, 0);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(running(child)) << "the child of --version outlived the tool";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HangingVersion,
    testing::Values(VersionCase{"RunGoesOn",
                                {"run", "--sizes", "8", "--repeats", "1", "--loop", "100"},
                                false,
                                0,
                                "--version' did not end within 10 s; it was stopped; going on without its version"},
                    VersionCase{"MatrixStops",
                                {"matrix", "--cores", "0,1", "--repeats", "1", "--loop", "100"},
                                false,
                                2,
                                "--version' did not end within 10 s; it was stopped"},
                    VersionCase{"Interrupted",
                                {"run", "--sizes", "8", "--repeats", "1", "--loop", "100"},
                                true,
                                130,
                                "interrupted while '"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
