// compare's inputs: a saved sweep that holds what no sweep writes is refused with its file and line, a CRLF file is
// read as any other, and --markdown gives the table to paste, read back here.
#include "support/markdown.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::test::parse_markdown;
using sweep::test::run_tool;
using sweep::test::write_file;

const std::string header = "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,"
                           "ci_coverage,bandwidth_mb_s\n";
const std::string good = header + "a,8,5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,7.2\n"
                                  "a,16,5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,14.5\n";

struct BadInputCase {
    std::string name;
    std::string csv;
    std::string said;  // after "FILE:"
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(CompareInputTest, IsRefusedWithFileAndLine)
{
    const BadInputCase c = GetParam();
    const sweep::test::ScratchDir dir("compare-input-" + c.name);
    write_file(dir / "base.csv", good);
    write_file(dir / "new.csv", c.csv);
    const sweep::test::Finished result = run_tool({"compare", (dir / "base.csv").string(), (dir / "new.csv").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find((dir / "new.csv").string() + ":" + c.said), std::string::npos)
        << result.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareInputTest,
    testing::Values(BadInputCase{"nan", header + "a,8,5,0,1000,10,1.0,nan,1.2,1.0,1.2,0.9375,7.2\n",
                                 "2: 'nan' in column median_us is not a number"},
                    BadInputCase{"negative", header + "a,8,5,0,1000,10,-1.0,1.1,1.2,-1.0,1.2,0.9375,7.2\n",
                                 "2: '-1.0' in column min_us is negative"},
                    BadInputCase{"duplicate", good + "a,8,5,0,1000,10,2.0,2.1,2.2,2.0,2.2,0.9375,3.8\n",
                                 "4: size 8 B is in the file twice"},
                    BadInputCase{"huge_size",
                                 header + "a,99999999999999999999,5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,7.2\n",
                                 "2: '99999999999999999999' in column size_bytes is not a number"},
                    BadInputCase{"size_out_of_range",
                                 header + "a,4294967296,5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,7.2\n",
                                 "2: '4294967296' is not a message size"}),
    [](const auto &info) { return info.param.name; });

TEST(CompareInput, ACrlfFileIsReadAndTheMarkdownIsTheTable)
{
    const sweep::test::ScratchDir dir("compare-markdown");
    std::string crlf;
    for (const char c : good) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    write_file(dir / "base.csv", good);
    write_file(dir / "new.csv", crlf);
    const std::string md = (dir / "c.md").string();
    const sweep::test::Finished result =
        run_tool({"compare", (dir / "base.csv").string(), (dir / "new.csv").string(), "--markdown", md});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const sweep::test::MarkdownTable table = parse_markdown(sweep::test::read_file(md));
    ASSERT_FALSE(table.above.empty());
    EXPECT_NE(table.above[0].find("compare of " + (dir / "base.csv").string()), std::string::npos) << table.above[0];
    ASSERT_EQ(table.header.size(), 6u);
    EXPECT_EQ(table.header[5], "verdict");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0][0], "8 B");
    EXPECT_EQ(table.rows[0][1], "1.100");
    EXPECT_EQ(table.rows[0][2], "1.100");
    EXPECT_EQ(table.rows[1][0], "16 B");
    ASSERT_FALSE(table.below.empty());
    EXPECT_NE(table.below.back().find("0 REGRESSED, 0 improved of 2 sizes"), std::string::npos) << table.below.back();
}

// compare is near-linear in its files: two CSVs of 200000 sizes each (a quadratic compare took about 95 s here,
// 3 s at 40000) are compared within a bound far above what a linear one takes under load (about 3 s).
TEST(CompareInput, ManySizesAreComparedInLinearTime)
{
    const sweep::test::ScratchDir dir("compare-many-sizes");
    // The two of labels of their own: one file's bytes twice would be one sweep twice, refused.
    for (const char *label : {"base", "new"}) {
        std::string csv = header;
        for (int size = 0; size < 200000; ++size) {
            csv += std::string(label) + "," + std::to_string(size) + ",5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,7.2\n";
        }
        write_file(dir / (std::string(label) + ".csv"), csv);
    }
    const sweep::test::Finished result =
        run_tool({"compare", (dir / "base.csv").string(), (dir / "new.csv").string()}, std::chrono::seconds(60));
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("0 REGRESSED, 0 improved of 200000 sizes"), std::string::npos);
    EXPECT_LT(result.wall, std::chrono::seconds(20));
}

}  // namespace
