// run's one-job engine under the real launcher: every run of the sweep in one job of latency-sizes (a wrapper
// around the launcher counts its starts), the same files as one launch per run, and the refusals.
#include <unistd.h>

#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

using namespace sweep::test;

// A launcher that logs each start to `log` and then is the real one.
std::filesystem::path logging_launcher(const ScratchDir &dir, const std::filesystem::path &log)
{
    const auto script = dir / "launcher.sh";
    {
        std::ofstream out(script);
        // Open MPI runs as root (a test machine's user) only when told it may; the others ignore the variables.
        out << "#!/bin/sh\necho \"$*\" >> '" << log.string()
            << "'\nOMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 exec";
        for (const std::string &word : built_launcher_words()) {
            out << " '" << word << "'";
        }
        out << " \"$@\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

struct EngineCase {
    std::string name;
    std::vector<std::string> options;  // the engine asked for, or none, or a benchmark binary of one's own
    bool own_words;                    // the logging launcher's words after --, or the built-in launcher
    std::string engine;                // the engine the JSON says it measured with
    std::size_t jobs;                  // with own words: starts of the launcher that measure (its --version and the
                                       // library probe aside)
    bool exactly;                      // or at least: a run whose window missed its aim by far is measured again
};

class RunEngine : public testing::TestWithParam<EngineCase> {};

TEST_P(RunEngine, MeasuresEverySize)
{
    const EngineCase &c = GetParam();
    if (!c.own_words && sweep::usable_cores().size() < 2) {
        GTEST_SKIP() << "the built-in launcher needs two usable CPUs";
    }
    const ScratchDir dir("run-engine-" + c.name);
    const auto log = dir / "starts.log";
    const std::string csv = (dir / "s.csv").string(), json = (dir / "s.json").string();
    std::vector<std::string> args = {"run", "--sizes", "0,8,64K", "--repeats", "3", "--window-ms",
                                     "5",   "--csv",   csv,       "--json",    json};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.own_words) {
        args.insert(args.end(), {"--", logging_launcher(dir, log).string(), "-n", "2"});
    }
    const Finished done = run_tool(args, {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    if (c.own_words) {
        std::size_t jobs = 0;
        for (const std::string &line : lines_of(read_file(log))) {
            jobs +=
                line.find("--version") == std::string::npos && line.find("latency-mpi-version") == std::string::npos;
        }
        if (c.exactly) {
            EXPECT_EQ(jobs, c.jobs) << read_file(log);
        } else {
            EXPECT_GE(jobs, c.jobs) << read_file(log);
        }
    }
    const auto rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 4u) << read_file(csv);
    EXPECT_NE(read_file(json).find("\"engine\": \"" + c.engine + "\""), std::string::npos);
}

// One launch a run: 9 runs, and the calibration's first run at 0 B. By default the built-in launcher (this host)
// measures in one job, and launcher words of one's own (whose hosts need not have latency-sizes) or a benchmark
// binary of one's own (which only one launch a run starts) one launch a run.
INSTANTIATE_TEST_SUITE_P(
    Real, RunEngine,
    testing::Values(EngineCase{"job", {"--engine", "job"}, true, "job", 1, true},
                    EngineCase{"runs", {"--engine", "runs"}, true, "runs", 10, false},
                    EngineCase{"default_own_words", {}, true, "runs", 10, false},
                    EngineCase{"default_built_in", {}, false, "job", 0, true},
                    EngineCase{"default_built_in_latency", {"--latency", LATENCY_BINARY}, false, "runs", 0, true}),
    [](const auto &info) { return info.param.name; });

// Four thousand runs of one size, each summarised as it comes: done in seconds (the size's summary once took
// cubic time, 166 s here); the bound is generous for a loaded machine and far below that.
TEST(RunEngineSummary, ManyRunsOfOneSizeTakeSeconds)
{
    if (sweep::usable_cores().size() < 2) {
        GTEST_SKIP() << "the built-in launcher needs two usable CPUs";
    }
    const ScratchDir dir("run-engine-many-runs");
    const std::string csv = (dir / "s.csv").string();
    const auto started = std::chrono::steady_clock::now();
    const Finished done = run_tool({"run", "--sizes", "8", "--repeats", "4000", "--loop", "1", "--skip", "0",
                                    "--sequential", "--engine", "job", "--csv", csv},
                                   {}, matrix_time_limit);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_LT(took, std::chrono::seconds(60));
    const auto rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].find(",8,4000,0,"), std::string::npos) << rows[1];
}

struct RunRefusal {
    std::string name;
    std::vector<std::string> args;
    std::string says;
};

class RunEngineRefusal : public testing::TestWithParam<RunRefusal> {};

TEST_P(RunEngineRefusal, RefusesBeforeLaunching)
{
    const RunRefusal &c = GetParam();
    const ScratchDir dir("run-engine-refusal");
    const Finished done = run_tool(c.args, {"STAND_IN_PIDFILE=" + (dir / "pid").string()}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 2) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find(c.says), std::string::npos) << done.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "pid.calls"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEngineRefusal,
    testing::Values(RunRefusal{"UnknownLauncher",
                               {"run", "--engine", "job", "--sizes", "8", "--", STAND_IN_LAUNCHER, "flip"},
                               "--engine job with"},
                    RunRefusal{"BenchmarkBinary",
                               {"run", "--engine", "job", "--sizes", "8", "--latency", LATENCY_BINARY},
                               "only --engine runs measures"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
