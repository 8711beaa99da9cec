// A matrix interrupted with Ctrl-C keeps its completed runs in a valid CSV, and --resume measures only the
// missing ones, adding them to the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "support/tool.hpp"

namespace {

using namespace sweep::test;

TEST(MatrixResume, MeasuresOnlyTheRunsAnInterruptedMatrixLeftOut)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(3);
    if (cores.size() < 3) {
        GTEST_SKIP() << "resuming needs a three-core matrix; this process may run on fewer cores";
    }

    const ScratchDir dir("matrix-resume");
    const std::string csv = (dir / "m.csv").string();
    const std::string log = (dir / "placement.log").string();
    // The program's own path comes first because this command is started directly through Child,
    // which lets the test send a signal while the matrix is still running.
    const std::vector<std::string> argv =
        under_built_launcher({LATENCY_SWEEP_BINARY, "matrix", "--cores", cores[0] + "," + cores[1] + "," + cores[2],
                              "--repeats", "2", "--loop", "20000", "--latency", TRACED_LATENCY, "--csv", csv});
    std::vector<std::string> env{"LATENCY_PLACEMENT_LOG=" + log};

    // Ctrl-C once two runs are in the file.
    {
        Child matrix(Command{.argv = argv, .environment = env, .time_limit = matrix_time_limit});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Three lines are the header and two runs. The deadline keeps a matrix that writes nothing
        // from holding the test here for ever; the row count asserted below then fails.
        while (lines_of(read_file(csv)).size() < 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        matrix.signal(SIGINT);
        const sweep::test::Finished done = matrix.wait();
        // 130 is 128 plus 2, the number of SIGINT.
        ASSERT_EQ(done.exit_code, 130) << done.stderr_text;
    }
    const std::vector<std::string> interrupted = lines_of(read_file(csv));
    ASSERT_GE(interrupted.size(), 3u);
    // Seven lines would be the header and all 6 runs, leaving nothing to resume.
    ASSERT_LT(interrupted.size(), 7u) << "the matrix ended before it was interrupted";
    for (const std::string &row : interrupted) {
        // Six commas mean seven fields, in the header as in every row.
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), 6) << "a row cut short: " << row;
    }
    const std::size_t runs_done = interrupted.size() - 1;
    // Taken from the log and not from the CSV, since a job stopped by the signal may have logged
    // its start without leaving a row.
    const std::size_t jobs_done = lines_of(read_file(log)).size();

    std::vector<std::string> resume = argv;
    // Position 2 is just after the program and the verb, which keeps --resume ahead of any
    // launcher words.
    resume.insert(resume.begin() + 2, {"--resume", csv});
    const sweep::test::Finished done =
        sweep::test::run({.argv = resume, .environment = env, .time_limit = matrix_time_limit});
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;

    const std::vector<std::string> all = lines_of(read_file(csv));
    ASSERT_EQ(all.size(), 7u);
    // This form of std::equal reads as many rows from all as interrupted holds. The asserted
    // sizes, fewer than 7 against exactly 7, keep it within range.
    EXPECT_TRUE(std::equal(interrupted.begin(), interrupted.end(), all.begin())) << "earlier rows were rewritten";
    const std::vector<std::string> jobs = lines_of(read_file(log));
    // With 2 runs saved, for instance, 4 jobs must have been added to the log.
    EXPECT_EQ(jobs.size() - jobs_done, 6 - runs_done) << "only the missing runs are measured";
    for (const std::string &pair :
         {cores[0] + "," + cores[1] + ",", cores[0] + "," + cores[2] + ",", cores[1] + "," + cores[2] + ","}) {
        // rfind from position 0 tests for a prefix. The comma ending each pair keeps 0,1 from also
        // matching a row for 0,10.
        EXPECT_EQ(
            std::count_if(all.begin(), all.end(), [&](const std::string &row) { return row.rfind(pair, 0) == 0; }), 2)
            << pair;
    }
}

}  // namespace

namespace {

// One pair with two repeats gives 2 jobs and a CSV of 3 lines. The second attempt uses the same
// command and must leave both counts as they were; measuring again would add lines to the log.
TEST(MatrixResume, AFileNotThereYetStartsTheMatrixAndASecondRunLaunchesNothing)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(2);
    if (cores.size() < 2) {
        GTEST_SKIP() << "a matrix needs two cores; this process may run on one";
    }

    const ScratchDir dir("matrix-resume-new");
    const std::string csv = (dir / "m.csv").string(), log = (dir / "placement.log").string();
    const std::vector<std::string> args =
        under_built_launcher({"matrix", "--cores", cores[0] + "," + cores[1], "--repeats", "2", "--loop", "100",
                              "--latency", TRACED_LATENCY, "--resume", csv});
    for (int attempt = 0; attempt < 2; ++attempt) {
        const sweep::test::Finished done = run_tool(args, {"LATENCY_PLACEMENT_LOG=" + log}, matrix_time_limit);
        ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
        EXPECT_EQ(lines_of(read_file(csv)).size(), 3u);
        EXPECT_EQ(lines_of(read_file(log)).size(), 2u) << "attempt " << attempt + 1;
    }
}

}  // namespace
