// The Markdown of `matrix` and `ab` as GitHub renders it: read back as a GitHub-flavoured table (every row as many
// cells as the header), with what is not a table where it keeps its shape: the matrix's outlier report in a fenced
// block, as printed; above ab's table the identities of base and new, under it the summary.
#include "export/markdown.hpp"
#include "support/markdown.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using sweep::test::parse_markdown;
using sweep::test::read_file;

TEST(MarkdownLayout, MatrixOutlierReportIsAFencedBlockOfThePrintedLines)
{
    const sweep::test::ScratchDir dir("md-matrix");
    const std::string csv = (dir / "m.csv").string();
    const std::string md = (dir / "m.md").string();
    // n3 slow in every pair: a report of several lines.
    sweep::test::write_file(csv, "a,b,size_bytes,loop,run,latency_us\n"
                                 "n1,n2,8,1000,1,1.000000\nn1,n3,8,1000,1,3.000000\nn2,n3,8,1000,1,3.500000\n"
                                 "n1,n4,8,1000,1,1.100000\nn2,n4,8,1000,1,1.050000\nn3,n4,8,1000,1,3.200000\n");
    const sweep::test::Finished done = sweep::test::run_tool(
        {"matrix", "--hosts", "n1,n2,n3,n4", "--repeats", "1", "--resume", csv, "--markdown", md}, 30s);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    const sweep::test::MarkdownTable table = parse_markdown(read_file(md));
    EXPECT_EQ(table.header, (std::vector<std::string>{"", "n2", "n3", "n4"}));
    ASSERT_EQ(table.rows.size(), 3u);
    // The figure each pair is judged on, a slow pair marked (one run a pair: its median).
    EXPECT_EQ(table.rows[0], (std::vector<std::string>{"n1", "1.000", "3.000*", "1.100"}));
    ASSERT_GE(table.below.size(), 5u);
    EXPECT_EQ(table.below[0].rfind("Median one-way latency", 0), 0u) << table.below[0];
    EXPECT_EQ(table.below[1], "```");
    EXPECT_EQ(table.below.back(), "```");
    for (std::size_t i = 2; i + 1 < table.below.size(); ++i) {
        EXPECT_NE(done.stdout_text.find(table.below[i] + "\n"), std::string::npos)
            << "not a line of the printed report: " << table.below[i];
        EXPECT_NE(table.below[i].rfind("```", 0), 0u);
    }
    EXPECT_NE(done.stdout_text.find("\n" + table.below[2] + "\n"), std::string::npos) << "the report's first line";
}

TEST(MarkdownLayout, AbNamesBothSidesAboveTheTableAndSumsUpUnderIt)
{
    const sweep::test::ScratchDir dir("md-ab");
    const std::string md = (dir / "ab.md").string();
    const sweep::test::Finished done =
        sweep::test::run_tool({"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark,
                               "--new-env", "STAND_IN_EXTRA_US=1", "--sizes", "8,1K,4K", "--repeats", "6", "--loop",
                               "10", "--markdown", md, "--", sweep::test::stand_in, "ok-env"},
                              60s);
    ASSERT_TRUE(done.exit_code == 0 || done.exit_code == 1) << done.stderr_text;
    const sweep::test::MarkdownTable table = parse_markdown(read_file(md));
    ASSERT_GE(table.above.size(), 3u);
    EXPECT_NE(table.above[0].find("latency-sweep"), std::string::npos) << table.above[0];
    const auto sides = std::find_if(table.above.begin(), table.above.end(),
                                    [](const std::string &line) { return line.rfind("**base**: ", 0) == 0; });
    ASSERT_NE(sides, table.above.end()) << read_file(md);
    EXPECT_EQ(*sides, "**base**: `" + sweep::test::benchmark + "` · **new**: `" + sweep::test::benchmark +
                          "` with `STAND_IN_EXTRA_US=1`");
    ASSERT_EQ(table.header.size(), 7u);  // the pairs each size took, since ab measures unclear sizes further
    EXPECT_EQ(table.header.front(), "size");
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0][0], "8 B");
    EXPECT_EQ(table.rows[2][0], "4 KiB");
    ASSERT_FALSE(table.below.empty());
    EXPECT_NE(table.below.back().find(" REGRESSED, 0 improved of 3 sizes"), std::string::npos) << table.below.back();
    EXPECT_NE(done.stdout_text.find(table.below.back() + "\n"), std::string::npos) << "the summary as printed";
}

TEST(MarkdownLayout, CodeAndFencesOutlastTheBackticksInside)
{
    EXPECT_EQ(sweep::markdown_code("a/b"), "`a/b`");
    EXPECT_EQ(sweep::markdown_code("x`y"), "``x`y``");
    EXPECT_EQ(sweep::markdown_code("`x"), "`` `x ``");
    EXPECT_EQ(sweep::markdown_code("a\nb"), "`a b`");
    EXPECT_EQ(sweep::markdown_fenced_block({"a | b", "  c"}), "```\na | b\n  c\n```\n");
    EXPECT_EQ(sweep::markdown_fenced_block({"````"}), "`````\n````\n`````\n");
}

}  // namespace
