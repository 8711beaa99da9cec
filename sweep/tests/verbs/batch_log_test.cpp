// A batch job's log (standard error not a terminal) gets a line at the end of each pass of `run`, `ab` and `matrix`
// (each size, or each pair, when they run back to back): the runs done, those left and the time left, so that a
// long sweep shows it is alive before it ends; `ab`'s passes beyond the planned ones say how many more may follow.
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Splits at '\n' only, so a '\r' stays in the line it came with; lines keep their order, and empty
// text gives an empty vector.
std::vector<std::string> lines_matching(const std::string &text, const std::regex &pattern)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, pattern)) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct BatchLogCase {
    std::string name;
    std::vector<std::string> args;
    // The count of these is also the count of lines expected, and divides `runs` into equal
    // shares.
    std::vector<std::string> steps;  // what each line says ended, in order
    // Sizes times repeats, and for `ab` times its two sides: 2 sizes x 2 repeats x 2 = 8.
    int runs;                        // runs in all
};

// googletest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const BatchLogCase &c, std::ostream *os)
{
    *os << c.name;
}

class BatchLog : public testing::TestWithParam<BatchLogCase> {};

TEST_P(BatchLog, HasALinePerPassWithTheRunsAndTheTimeLeft)
{
    const BatchLogCase &c = GetParam();
    if (c.args.front() == "matrix" && sweep::test::first_usable_cores(3).size() < 3) {
        GTEST_SKIP() << "the matrix cases need three cores";
    }
    const sweep::test::Finished result = sweep::test::run_tool(c.args, 120s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::regex line(R"(^latency-sweep: (.+) done: (\d+) of (\d+) (runs|windows), (\d+) left; elapsed \d+ s, )"
                          R"(about (\d+ s|\?) left$)");
    const std::vector<std::string> lines = lines_matching(result.stderr_text, std::regex("done: "));
    ASSERT_EQ(lines.size(), c.steps.size()) << result.stderr_text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, line)) << lines[i];
        EXPECT_EQ(parts[1].str(), c.steps[i]);
        const int done = std::stoi(parts[2].str());
        EXPECT_EQ(std::stoi(parts[3].str()), c.runs);
        EXPECT_EQ(done, c.runs * static_cast<int>(i + 1) / static_cast<int>(c.steps.size())) << lines[i];
        EXPECT_EQ(std::stoi(parts[5].str()), c.runs - done);
    }
    EXPECT_EQ(result.stderr_text.find('\r'), std::string::npos) << "a terminal's progress line in a log";
}

const std::string stand_in = sweep::test::stand_in;

// The first three cores this process may use, as --cores takes them.
std::string three_cores()
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(3);
    return cores.size() == 3 ? cores[0] + "," + cores[1] + "," + cores[2] : "0,1,2";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BatchLog,
    testing::Values(
        BatchLogCase{"RunPasses",
                     {"run", "--sizes", "8,1K,4K", "--repeats", "3", "--loop", "10", "--", stand_in, "ok"},
                     {"pass 1/3", "pass 2/3", "pass 3/3"},
                     9},
        BatchLogCase{"RunSequentialSizes",
                     {"run", "--sizes", "8,1K", "--repeats", "2", "--loop", "10", "--sequential", "--", stand_in, "ok"},
                     {"size 1/2 (8 B)", "size 2/2 (1 KiB)"},
                     4},
        BatchLogCase{"AbPasses",
                     {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark,
                      "--sizes", "8,1K", "--repeats", "2", "--max-repeats", "2", "--loop", "10", "--", stand_in, "ok"},
                     {"pass 1/2", "pass 2/2"},
                     8},
        // Three cores, three pairs: one launch a run (its runs), or one job (its windows).
        BatchLogCase{"MatrixPassesRunByRun",
                     sweep::test::under_built_launcher({"matrix", "--cores", three_cores(), "--repeats", "2", "--loop",
                                                        "100", "--engine", "runs"}),
                     {"pass 1/2", "pass 2/2"},
                     6},
        BatchLogCase{"MatrixPairsRunByRunSequential",
                     sweep::test::under_built_launcher({"matrix", "--cores", three_cores(), "--repeats", "2", "--loop",
                                                        "100", "--engine", "runs", "--sequential"}),
                     {"pair 1/3", "pair 2/3", "pair 3/3"},
                     6},
        BatchLogCase{"MatrixPassesInOneJob",
                     {"matrix", "--cores", three_cores(), "--repeats", "3", "--loop", "100"},
                     {"pass 1/3", "pass 2/3", "pass 3/3"},
                     9}),
    [](const testing::TestParamInfo<BatchLogCase> &info) { return info.param.name; });

// An ab whose sizes stay unclear (every other run three times as slow) takes every further pass up to
// --max-repeats: the planned passes say what those would add, the last planned one and each further one how many
// more may follow and their time at most, counted down to the last.
TEST(BatchLog, AbSaysTheFurtherPassesStillPossible)
{
    const sweep::test::ScratchDir dir("batch-log-further");
    const std::string calls = (dir / "calls").string();
    const sweep::test::Finished result = sweep::test::run_tool(
        {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark, "--sizes", "8,1K",
         "--repeats", "3", "--max-repeats", "6", "--time-budget", "0", "--loop", "10", "--", stand_in, "flip"},
        {"STAND_IN_PIDFILE=" + calls}, 60s);
    // Each pair's ratio under `flip` is 3 or 1/3 by its coin: a size whose six coins all fall one way is judged at the
    // last look (REGRESSED or improved, within the 5% a size the rule allows), which ends ab with 1 or 0; the passes
    // and their lines are the same either way.
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.exit_code << "\n" << result.stderr_text;
    const std::vector<std::string> lines = lines_matching(result.stderr_text, std::regex("done: "));
    const std::string time = R"(\d+ s)";
    const std::vector<std::string> expected = {
        "pass 1/3 done: 4 of 12 runs, 8 left; elapsed " + time + ", about " + time + " left, up to " + time +
            " with every further pass",
        "pass 2/3 done: 8 of 12 runs, 4 left; elapsed " + time + ", about " + time + " left, up to " + time +
            " with every further pass",
        "pass 3/3 done: 12 of 12 runs, 0 left; elapsed " + time + ", about " + time +
            " left; then up to 3 more passes for 2 sizes still unclear, about " + time,
        "pass 4 \\(2 sizes\\) done: 16 runs; elapsed " + time +
            ", up to 2 more passes for 2 sizes still unclear, about " + time,
        "pass 5 \\(2 sizes\\) done: 20 runs; elapsed " + time +
            ", up to 1 more pass for 2 sizes still unclear, about " + time,
        "pass 6 \\(2 sizes\\) done: 24 runs; elapsed " + time + ", no further pass"};
    ASSERT_EQ(lines.size(), expected.size()) << result.stderr_text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex("latency-sweep: " + expected[i]))) << lines[i];
    }
}

}  // namespace
