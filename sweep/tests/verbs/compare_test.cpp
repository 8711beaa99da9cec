// `compare` on small crafted sweeps: the verdict of each size and the exit status.
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::test::run_tool;
using sweep::test::scratch;
using sweep::test::write_file;

const std::string header = "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_"
                           "coverage,bandwidth_mb_s\n";

// One row: size, median and the interval (min = ci_low, max = ci_high).
std::string row(int size, double median, double low, double high)
{
    return "x," + std::to_string(size) + ",5,0,1000,10," + std::to_string(low) + "," + std::to_string(median) + "," +
           std::to_string(high) + "," + std::to_string(low) + "," + std::to_string(high) + ",0.9375,0\n";
}

struct CompareCase {
    std::string name;
    std::string base;
    std::string now;
    std::vector<std::string> extra;  // options
    int exit_code;
    std::string verdict;  // expected in the table
};

void PrintTo(const CompareCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, VerdictAndExitStatus)
{
    const CompareCase c = GetParam();
    const auto dir = scratch("compare-" + c.name);
    write_file(dir / "base.csv", header + c.base);
    write_file(dir / "new.csv", header + c.now);
    std::vector<std::string> args = {"compare", (dir / "base.csv").string(), (dir / "new.csv").string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const sweep::ProcessResult result = run_tool(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stdout_text.find(c.verdict), std::string::npos) << result.stdout_text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareTest,
    testing::Values(
        // +10%, intervals apart: regressed.
        CompareCase{"slower", row(8, 1.00, 0.98, 1.02), row(8, 1.10, 1.08, 1.12), {}, 1, "REGRESSED"},
        // +10% but the intervals overlap: not a regression.
        CompareCase{"overlap", row(8, 1.00, 0.90, 1.10), row(8, 1.10, 1.05, 1.20), {}, 0, "same"},
        // +3%, intervals apart, under the default 5%: not a regression...
        CompareCase{"small", row(8, 1.00, 0.99, 1.01), row(8, 1.03, 1.02, 1.04), {}, 0, "same"},
        // ...but it is with --threshold 2.
        CompareCase{
            "threshold", row(8, 1.00, 0.99, 1.01), row(8, 1.03, 1.02, 1.04), {"--threshold", "2"}, 1, "REGRESSED"},
        // Faster: improved, exit 0.
        CompareCase{"faster", row(8, 1.00, 0.98, 1.02), row(8, 0.80, 0.79, 0.81), {}, 0, "improved"},
        // One size regressed among several is enough; a size only in one file is shown, not judged.
        CompareCase{"mixed",
                    row(0, 0.3, 0.29, 0.31) + row(8, 1.00, 0.98, 1.02) + row(16, 1.0, 0.9, 1.1),
                    row(0, 0.3, 0.29, 0.31) + row(8, 1.50, 1.40, 1.60),
                    {},
                    1,
                    "only in base"}),
    [](const auto &info) { return info.param.name; });

struct BadInputCase {
    std::string name;
    std::string base_text;  // the whole base file
    std::string message;    // expected on standard error
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareBadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(CompareBadInputTest, ExitsTwoNamingFileAndLine)
{
    const BadInputCase c = GetParam();
    const auto dir = scratch("compare-bad-" + c.name);
    write_file(dir / "base.csv", c.base_text);
    write_file(dir / "new.csv", header + row(8, 1.0, 0.9, 1.1));
    const std::string base = (dir / "base.csv").string();
    const sweep::ProcessResult result = run_tool({"compare", base, (dir / "new.csv").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find(base + c.message), std::string::npos) << result.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareBadInputTest,
    testing::Values(BadInputCase{"number", header + row(0, 1, 1, 1) + "x,8,5,0,1000,10,1,abc,1,1,1,0.9,0\n",
                                 ":3: 'abc' in column median_us is not a number"},
                    BadInputCase{"fields", header + "x,8,5\n", ":2: 3 fields where the header has 13"},
                    BadInputCase{"header", "size,median\n8,1.0\n", ":1: no column 'label' in the header"},
                    BadInputCase{"empty", "", ": the file is empty"}),
    [](const auto &info) { return info.param.name; });

TEST(CompareBadInput, MissingFileIsNamed)
{
    const auto dir = scratch("compare-missing");
    write_file(dir / "new.csv", header + row(8, 1.0, 0.9, 1.1));
    const sweep::ProcessResult result = run_tool({"compare", (dir / "nothing.csv").string(), (dir / "new.csv").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("nothing.csv: cannot open the file"), std::string::npos) << result.stderr_text;
}

}  // namespace
