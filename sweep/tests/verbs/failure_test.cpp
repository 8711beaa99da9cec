// Every way a run can fail, played by a stand-in launcher: the sweep stops with one message naming the size, the
// command and the job's standard error, and the sizes done before stay in the CSV; --keep-going goes on.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using sweep::test::run_tool;
using sweep::test::stand_in;

struct FailureCase {
    std::string mode;        // the stand-in's words
    std::string reason;      // expected in the message
    std::string job_stderr;  // the job's standard error, expected in the message ("" when empty)
    std::string job_stdout;  // the launcher's standard output, expected in the message ("": none shown)
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.mode;
}

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, StopsWithOneClearMessage)
{
    const FailureCase c = GetParam();
    const sweep::test::ScratchDir dir("failure-" + c.mode);
    const std::string csv = (dir / "sweep.csv").string();
    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "8", "--repeats", "2", "--loop", "100", "--csv", csv, "--", stand_in, c.mode});
    EXPECT_EQ(result.exit_code, 1);
    const std::string &err = result.stderr_text;
    EXPECT_NE(err.find("latency-sweep: size 8 B: " + c.reason), std::string::npos) << err;
    EXPECT_NE(err.find("command: " + stand_in + " " + c.mode + " "), std::string::npos) << err;
    EXPECT_NE(err.find(c.job_stderr.empty() ? "standard error: (empty)" : "    " + c.job_stderr), std::string::npos)
        << err;
    if (c.job_stdout.empty()) {
        EXPECT_EQ(err.find("standard output:"), std::string::npos) << err;
    } else {
        EXPECT_NE(err.find("  standard output:\n    " + c.job_stdout + "\n"), std::string::npos) << err;
    }
    // The CSV is valid and holds no size.
    EXPECT_TRUE(sweep::read_csv(csv).rows.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    testing::Values(FailureCase{"fail", "the launcher exited with status 3", "stand-in: the link is down", ""},
                    FailureCase{"step-failed", "the launcher exited with status 233",
                                "srun: error: Task launch for StepId=8.4 failed on node node4", ""},
                    FailureCase{"silent", "no result line on standard output", "", ""},
                    FailureCase{"malformed", "malformed result line 'this is not a result line'", "", ""},
                    FailureCase{"other-size", "the result line is for 999 bytes, not 8", "", ""},
                    // A figure that is not a positive latency is a failed run, not a figure for the statistics.
                    FailureCase{"zero", "the figure '0.000000' of the result line is not a positive latency", "", ""},
                    FailureCase{"nan", "the figure 'nan' of the result line is not a positive latency", "", ""},
                    FailureCase{"negative", "the figure '-1.500000' of the result line is not a positive latency", "",
                                ""},
                    FailureCase{"infinite", "the figure 'inf' of the result line is not a positive latency", "", ""},
                    FailureCase{"misuse", "the benchmark refused the run: 'Usage: latency loop msg_size [skip]'",
                                "Usage: latency loop msg_size [skip]", ""},
                    // Launcher words without a process count: the benchmark's refusal, and how to mend it.
                    FailureCase{"many-ranks",
                                "the benchmark refused the run: 'Usage: only two processors allowed in this test'; "
                                "the launcher started other than two ranks: give it two, e.g. -n 2 after its name",
                                "Usage: only two processors allowed in this test", ""},
                    // Hydra tells how a rank ended on its standard output, and exits with the signal's number.
                    FailureCase{"rank-killed", "the launcher exited with status 9", "",
                                "YOUR APPLICATION TERMINATED WITH THE EXIT STRING: Killed (signal 9)"}),
    [](const auto &info) {
        std::string name = info.param.mode;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(Failure, CompletedSizesStayInTheFiles)
{
    const sweep::test::ScratchDir dir("failure-late");
    const std::string csv = (dir / "sweep.csv").string();
    const std::string json = (dir / "sweep.json").string();
    const sweep::test::Finished result = run_tool({"run", "--sizes", "0-64", "--repeats", "2", "--sequential", "--csv",
                                                   csv, "--json", json, "--", stand_in, "fail-at", "16"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.stderr_text.find("size 16 B: the launcher exited with status 3"), std::string::npos);
    EXPECT_NE(result.stderr_text.find("5 complete sizes (10 runs) kept in"), std::string::npos) << result.stderr_text;
    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), 5u);  // 0, 1, 2, 4, 8
    EXPECT_EQ(table.rows.back()[table.column("size_bytes")], "8");
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "failed");
    EXPECT_EQ(document["sizes"].size(), 5u);
}

TEST(Failure, KeepGoingRecordsTheFailuresAndGoesOn)
{
    const sweep::test::ScratchDir dir("failure-keep-going");
    const std::string csv = (dir / "sweep.csv").string();
    const std::string json = (dir / "sweep.json").string();
    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "8-32", "--repeats", "2", "--loop", "100", "--keep-going", "--csv", csv, "--json",
                  json, "--", stand_in, "fail-at", "16"});
    EXPECT_EQ(result.exit_code, 1);  // something failed, even though the sweep went on
    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0][table.column("runs")], "2");
    EXPECT_EQ(table.rows[1][table.column("runs")], "0");
    EXPECT_EQ(table.rows[1][table.column("failures")], "2");
    EXPECT_EQ(table.rows[1][table.column("median_us")], "");
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "completed with failures");
    EXPECT_EQ(document["sizes"][2]["runs"][0]["failure"], "exit-nonzero");
    EXPECT_EQ(document["sizes"][2]["runs"][0]["stderr"], "stand-in: failing at 32\n");
}

}  // namespace

namespace {

// Both sides of `ab` answering 0.000000: no ratio of zeros ("-nan [-nan, -nan]", "same", null in the JSON) but a
// failed run said so, and files the tool reads back.
TEST(Failure, AZeroFigureInAbIsAFailedRun)
{
    const sweep::test::ScratchDir dir("failure-ab-zero");
    const std::string json = (dir / "ab.json").string();
    const sweep::test::Finished result =
        run_tool({"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark, "--sizes",
                  "8,16", "--repeats", "3", "--loop", "100", "--json", json, "--", stand_in, "zero"});
    EXPECT_NE(result.exit_code, 0);
    // Each pair's first side is drawn at random.
    EXPECT_NE(result.stderr_text.find(" side: the figure '0.000000' of the result line is not a positive latency"),
              std::string::npos)
        << result.stderr_text;
    EXPECT_EQ(result.stdout_text.find("nan"), std::string::npos) << result.stdout_text;
    const std::string text = sweep::test::read_file(json);
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_NO_THROW(sweep::read_json(json));
}

}  // namespace
