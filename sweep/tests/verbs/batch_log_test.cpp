// A batch job's log (standard error not a terminal) gets a line at the end of each pass of `run` and `ab`: the
// runs done, those left and the time left, so that a long sweep shows it is alive before it ends.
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
    const sweep::test::Finished result = sweep::test::run_tool(c.args, 60s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::regex line(
        R"(^latency-sweep: (.+) done: (\d+) of (\d+) runs, (\d+) left; elapsed \d+ s, about (\d+ s|\?) left$)");
    // The loose pattern comes first so that a malformed line is still counted, then fails the full
    // match below with its text shown.
    const std::vector<std::string> lines = lines_matching(result.stderr_text, std::regex("done: "));
    // Fatal, as the loop indexes `steps` by line number and divides by its size.
    ASSERT_EQ(lines.size(), c.steps.size()) << result.stderr_text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, line)) << lines[i];
        EXPECT_EQ(parts[1].str(), c.steps[i]);
        const int done = std::stoi(parts[2].str());
        EXPECT_EQ(std::stoi(parts[3].str()), c.runs);
        // Multiplied before the integer division: 9 runs in 3 steps give 9*1/3 = 3, then 6, then
        // 9, where (i + 1) / 3 first would give 0 until the last step.
        EXPECT_EQ(done, c.runs * static_cast<int>(i + 1) / static_cast<int>(c.steps.size())) << lines[i];
        EXPECT_EQ(std::stoi(parts[4].str()), c.runs - done);
    }
    // Searches the whole of standard error, not just the lines matched above.
    EXPECT_EQ(result.stderr_text.find('\r'), std::string::npos) << "a terminal's progress line in a log";
}

const std::string stand_in = sweep::test::stand_in;

// The last argument makes each case's name part of its test's name, so names must be unique and
// hold only letters, digits or underscores.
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
                     8}),
    [](const testing::TestParamInfo<BatchLogCase> &info) { return info.param.name; });

}  // namespace
