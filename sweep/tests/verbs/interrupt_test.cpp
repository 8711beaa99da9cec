// Ctrl-C in the middle of a sweep: the running job's whole process group is stopped, every run measured stays in
// a valid JSON, every size with a run in the CSV (a partial one with its count of runs), and the exit status is 130.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sweep::test::stand_in;

struct InterruptCase {
    std::string name;
    std::vector<std::string> order;  // options choosing the order of the runs
    std::vector<std::string> hang;   // the stand-in's words: where the job hangs
    std::string kept;                // what the message says is kept
    std::vector<std::string> runs;   // the CSV's runs column, size by size
};

void PrintTo(const InterruptCase &c, std::ostream *os)
{
    *os << c.name;
}

class InterruptTest : public testing::TestWithParam<InterruptCase> {};

// Sizes 0-64 (8 sizes), 2 runs each. Either order hangs on the second run of 16 B, when 0, 1, 2, 4 and 8 B are done:
// sequentially that is the 16 B size itself, interleaved it is call 14 (8 calls in the first pass, then 5).
TEST_P(InterruptTest, MidSweepKeepsCompletedSizes)
{
    const InterruptCase c = GetParam();
    const sweep::test::ScratchDir dir("interrupt-" + c.name);
    const std::string csv = (dir / "sweep.csv").string();
    const std::string json = (dir / "sweep.json").string();
    const std::string pidfile = (dir / "job.pid").string();
    ::setenv("STAND_IN_PIDFILE", pidfile.c_str(), 1);

    // The sweep runs in its own thread of this test; the stand-in hangs at 16 B and writes its pid.
    sweep::test::Finished result;
    std::thread sweep_thread([&] {
        std::vector<std::string> args = {"run", "--sizes", "0-64", "--repeats", "2", "--loop",
                                         "100", "--csv",   csv,    "--json",    json};
        args.insert(args.end(), c.order.begin(), c.order.end());
        args.insert(args.end(), {"--", stand_in});
        args.insert(args.end(), c.hang.begin(), c.hang.end());
        result = sweep::test::run_tool(args, 60s);
    });
    const pid_t job = sweep::test::interrupt_tool_of_job(pidfile, 30s);
    ASSERT_GT(job, 0);
    sweep_thread.join();
    ::unsetenv("STAND_IN_PIDFILE");

    EXPECT_EQ(result.exit_code, 130) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("interrupted at size 16 B; " + c.kept + " kept in " + csv + " and " + json),
              std::string::npos)
        << result.stderr_text;
    EXPECT_NE(::kill(job, 0), 0) << "the hung job is still running";

    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), c.runs.size());
    std::size_t runs = 0;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        EXPECT_EQ(table.rows[r][table.column("runs")], c.runs[r]) << "row " << r;
        EXPECT_EQ(table.rows[r][table.column("repeats")], "2");
        runs += std::stoul(c.runs[r]);
    }
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "interrupted");
    ASSERT_EQ(document["sizes"].size(), c.runs.size());
    std::size_t in_json = 0;
    for (const nlohmann::json &size : document["sizes"]) {
        in_json += size["runs"].size();
    }
    EXPECT_EQ(in_json, runs);
}

// Sequentially the sizes 0 to 8 are complete when 16 B hangs; interleaved, the first pass (8 runs) and the second
// run of 0 to 8 B (5 runs) are done.
INSTANTIATE_TEST_SUITE_P(Table, InterruptTest,
                         testing::Values(InterruptCase{"sequential",
                                                       {"--sequential"},
                                                       {"hang-at", "16"},
                                                       "5 complete sizes (10 runs)",
                                                       {"2", "2", "2", "2", "2"}},
                                         InterruptCase{"interleaved",
                                                       {},
                                                       {"hang-at-call", "14"},
                                                       "5 complete sizes and 3 partial ones (13 runs)",
                                                       {"2", "2", "2", "2", "2", "1", "1", "1"}}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
