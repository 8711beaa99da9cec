// A real matrix over three cores, under the launcher the project was built with (MPICH's Hydra or Open MPI),
// with a build of the benchmark that logs, at MPI_Finalize, the cores each rank was allowed on: every pair must
// have run with rank 0 on its first core and rank 1 on its second, and nothing else may have run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include "launch/affinity.hpp"
#include "support/tool.hpp"

namespace {

using namespace sweep::test;

// The first, a middle and the last core this process may run on, in the order a case asks for.
struct CoresCase {
    std::string name;
    std::vector<int> picks;  // indexes into {first, middle, last}
};

class ThreeCoreMatrix : public ::testing::TestWithParam<CoresCase> {};

TEST_P(ThreeCoreMatrix, RunsEveryPairOnTheCoresItNames)
{
    const std::vector<int> usable = sweep::usable_cores();
    if (usable.size() < 3) {
        GTEST_SKIP() << "a three-core matrix needs three cores; this process may run on " << usable.size();
    }
    const int chosen[3] = {usable.front(), usable[usable.size() / 2], usable.back()};
    std::vector<std::string> cores;
    for (int pick : GetParam().picks) {
        cores.push_back(std::to_string(chosen[pick]));
    }

    const ScratchDir dir("matrix-cores");
    const std::string log = (dir / "placement.log").string();
    const std::vector<std::string> args =
        under_built_launcher({"matrix", "--cores", cores[0] + "," + cores[1] + "," + cores[2], "--repeats", "2",
                              "--loop", "2000", "--latency", TRACED_LATENCY, "--csv", (dir / "m.csv").string()});
    const sweep::test::Finished done = run_tool(args, {"LATENCY_PLACEMENT_LOG=" + log}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find("latency-sweep: 3 pairs of 3 cores: 6 runs and 3 placement checks, about "),
              std::string::npos)
        << done.stderr_text;
    EXPECT_EQ(done.stderr_text.find("warning"), std::string::npos) << done.stderr_text;

    std::vector<std::string> expected;
    for (auto [a, b] : {std::pair{0, 1}, {0, 2}, {1, 2}}) {
        for (int run = 0; run < 2; ++run) {
            expected.push_back(cores[a] + "\t" + cores[b]);
        }
    }
    std::vector<std::string> ran;
    for (const std::string &line : lines_of(read_file(log))) {
        ran.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));  // the two ranks' cores
    }
    std::sort(expected.begin(), expected.end());
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, expected);

    const std::vector<std::string> csv = lines_of(read_file(dir / "m.csv"));
    ASSERT_EQ(csv.size(), 7u);
    EXPECT_EQ(csv[0], "a,b,size_bytes,loop,run,latency_us,skip");
    EXPECT_EQ(csv[1].rfind(cores[0] + "," + cores[1] + ",8,2000,1,", 0), 0u) << csv[1];
    EXPECT_EQ(csv[6].rfind(cores[1] + "," + cores[2] + ",8,2000,2,", 0), 0u) << csv[6];
}

INSTANTIATE_TEST_SUITE_P(Orders, ThreeCoreMatrix,
                         ::testing::Values(CoresCase{"LowestFirst", {0, 1, 2}}, CoresCase{"HighestFirst", {2, 1, 0}}),
                         [](const auto &info) { return info.param.name; });

// A matrix that will take long is announced with a warning before it goes on, and Ctrl-C still ends it at once.
TEST(MatrixEstimate, ALongMatrixIsAnnouncedWithAWarning)
{
    const std::vector<int> usable = sweep::usable_cores();
    if (usable.size() < 2) {
        GTEST_SKIP() << "a matrix needs two cores; this process may run on one";
    }
    const ScratchDir dir("matrix-estimate");
    const std::vector<std::string> argv =
        under_built_launcher({LATENCY_SWEEP_BINARY, "matrix", "--cores",
                              std::to_string(usable.front()) + "," + std::to_string(usable.back()), "--repeats",
                              "100000", "--loop", "100", "--engine", "runs", "--csv", (dir / "m.csv").string()});
    Child matrix(Command{.argv = argv, .time_limit = matrix_time_limit});
    // The estimate follows the first run, which is in the file first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lines_of(read_file(dir / "m.csv")).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    matrix.signal(SIGINT);
    const sweep::test::Finished done = matrix.wait();
    EXPECT_EQ(done.exit_code, 130) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find("latency-sweep: 1 pair of 2 cores: 100000 runs and 1 placement check, about "),
              std::string::npos)
        << done.stderr_text;
    EXPECT_NE(done.stderr_text.find("latency-sweep: warning: this matrix takes about "), std::string::npos)
        << done.stderr_text;
}

TEST(MatrixHelp, NamesTheLauncherWords)
{
    const ScratchDir dir("matrix-help");
    const sweep::test::Finished done = run_tool({"matrix", "--help"}, {}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_NE(done.stdout_text.find("Words after -- replace the built-in launcher"), std::string::npos)
        << done.stdout_text;
}

// Pairs that cannot be placed are reported, not measured elsewhere.
struct RefusalCase {
    std::string name;
    std::vector<std::string> launcher;  // empty: the built one
    int status;
    std::string message;  // part of standard error
};

class MatrixRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MatrixRefusal, NothingIsMeasured)
{
    const RefusalCase &c = GetParam();
    const std::vector<int> usable = sweep::usable_cores();
    const ScratchDir dir("matrix-refusal");
    const std::string log = (dir / "placement.log").string();
    // A core far beyond any this machine has: no launcher can bind a rank to it.
    std::vector<std::string> args{"matrix",       "--cores", std::to_string(usable.front()) + ",1000",
                                  "--loop",       "100",     "--latency",
                                  TRACED_LATENCY, "--"};
    const std::vector<std::string> launcher = c.launcher.empty() ? built_launcher_words() : c.launcher;
    args.insert(args.end(), launcher.begin(), launcher.end());
    const sweep::test::Finished done = run_tool(args, {"LATENCY_PLACEMENT_LOG=" + log}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, c.status);
    EXPECT_NE(done.stderr_text.find(c.message), std::string::npos) << done.stderr_text;
    EXPECT_EQ(read_file(log), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixRefusal,
    ::testing::Values(RefusalCase{"CoreThatIsNotThere", {}, 1, "and 1000 cannot be placed, not measured: "},
                      RefusalCase{"LauncherOfNoKnownFamily",
                                  {"/bin/echo"},
                                  2,
                                  "cannot place ranks with /bin/echo: its --version output is that of none of "
                                  "MPICH's Hydra, Open MPI or Slurm's srun"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
