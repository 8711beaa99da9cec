// run's one-job engine under the real launcher: every run of the sweep in one job of latency-sizes (a wrapper
// around the launcher counts its starts), the same files as one launch per run, and the refusals.
#include <unistd.h>

#include "support/tool.hpp"

#include <gtest/gtest.h>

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
    std::string engine;
    std::size_t jobs;  // starts of the launcher that measure (its --version and the library probe aside)
    bool exactly;      // or at least: a run whose window missed its aim by far is measured again
};

class RunEngine : public testing::TestWithParam<EngineCase> {};

TEST_P(RunEngine, MeasuresEverySize)
{
    const EngineCase &c = GetParam();
    const ScratchDir dir("run-engine-" + c.engine);
    const auto log = dir / "starts.log";
    const std::string csv = (dir / "s.csv").string(), json = (dir / "s.json").string();
    const Finished done =
        run_tool({"run", "--engine", c.engine, "--sizes", "0,8,64K", "--repeats", "3", "--window-ms", "5", "--csv", csv,
                  "--json", json, "--", logging_launcher(dir, log).string(), "-n", "2"},
                 {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    std::size_t jobs = 0;
    for (const std::string &line : lines_of(read_file(log))) {
        jobs += line.find("--version") == std::string::npos && line.find("latency-mpi-version") == std::string::npos;
    }
    if (c.exactly) {
        EXPECT_EQ(jobs, c.jobs) << read_file(log);
    } else {
        EXPECT_GE(jobs, c.jobs) << read_file(log);
    }
    const auto rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 4u) << read_file(csv);
    EXPECT_NE(read_file(json).find("\"engine\": \"" + c.engine + "\""), std::string::npos);
}

// One launch a run: 9 runs, and the calibration's first run at 0 B.
INSTANTIATE_TEST_SUITE_P(Real, RunEngine, testing::Values(EngineCase{"job", 1, true}, EngineCase{"runs", 10, false}),
                         [](const auto &info) { return info.param.engine; });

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
