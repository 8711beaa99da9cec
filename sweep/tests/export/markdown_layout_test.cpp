// The Markdown of `matrix` and `ab` as GitHub renders it: read back as a GitHub-flavoured table (every row as many
// cells as the header), with what is not a table where it keeps its shape: the matrix's outlier report in a fenced
// block, as printed; above ab's table the identities of base and new, under it the summary; the load and run's
// series in every verb's, ab's and compare's verdicts laid out alike, compare's sweeps dated as measured.
#include "export/markdown.hpp"
#include "support/markdown.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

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

// The alignment row of a Markdown document's table ("|---:|:---|").
std::string alignment_row(const std::string &text)
{
    const std::vector<std::string> lines = sweep::test::lines_of(text);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i].front() == '|') {
            return lines[i + 1];
        }
    }
    return "";
}

struct VerbMarkdownCase {
    std::string name;
    std::vector<std::string> args;  // the verb that writes DIR/out.md (DIR for the test's folder)
    std::string series;             // the line above the table that names the series ("": none expected)
    bool verdicts = false;          // a verdict column, last, and a summary under the notes
};

void PrintTo(const VerbMarkdownCase &c, std::ostream *os)
{
    *os << c.name;
}

class VerbMarkdown : public testing::TestWithParam<VerbMarkdownCase> {};

// Every verb's Markdown gives the load its JSON records; run's names its series and benchmark, so two pasted
// tables can be told apart; ab's and compare's verdict columns are aligned alike (a word, left) and their
// summaries are alike, a paragraph under the list of notes.
TEST_P(VerbMarkdown, SaysTheLoadAndLaysVerdictsOutAlike)
{
    const VerbMarkdownCase &c = GetParam();
    const sweep::test::ScratchDir dir("md-verb-" + c.name);
    const auto placed = [&](std::string text) {
        for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;) {
            text.replace(at, 4, dir.string() + "/");
        }
        return text;
    };
    for (const std::string side : {"a", "b"}) {  // the sweeps compare reads
        const sweep::test::Finished sweep = sweep::test::run_tool(
            {"run", "--sizes", "8,1K", "--repeats", "5", "--loop", "10", "--csv", (dir / (side + ".csv")).string(),
             "--json", (dir / (side + ".json")).string(), "--", sweep::test::stand_in, "ok"},
            60s);
        ASSERT_EQ(sweep.exit_code, 0) << sweep.stderr_text;
    }
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
        args.push_back(placed(arg));
    }
    const sweep::test::Finished done = sweep::test::run_tool(args, 60s);
    ASSERT_TRUE(done.exit_code == 0 || done.exit_code == 1) << done.stderr_text;
    const std::string text = read_file(dir / "out.md");
    const sweep::test::MarkdownTable table = parse_markdown(text);
    ASSERT_FALSE(table.above.empty()) << text;
    EXPECT_TRUE(std::regex_search(table.above[0], std::regex(R"(\bload \d+\.\d\d at the start)"))) << table.above[0];
    if (!c.series.empty()) {
        EXPECT_NE(std::find(table.above.begin(), table.above.end(), placed(c.series)), table.above.end()) << text;
    }
    if (!c.verdicts) {
        return;
    }
    EXPECT_EQ(table.header.back(), "verdict");
    const std::string alignment = alignment_row(text);
    EXPECT_EQ(alignment.substr(alignment.size() - 5), ":---|") << alignment;
    ASSERT_FALSE(table.below.empty()) << text;
    const std::string &summary = table.below.back();
    EXPECT_NE(summary.rfind("- ", 0), 0u) << "the summary is a list item: " << summary;
    EXPECT_NE(text.find("\n\n" + summary + "\n"), std::string::npos) << "not a paragraph of its own:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, VerbMarkdown,
    testing::Values(
        VerbMarkdownCase{"Run",
                         {"run", "--sizes", "8,1K", "--repeats", "5", "--loop", "10", "--label", "stand-in *one*",
                          "--markdown", "DIR/out.md", "--", sweep::test::stand_in, "ok"},
                         "**series**: `stand-in *one*` · **benchmark**: `" + sweep::test::benchmark + "`",
                         false},
        VerbMarkdownCase{"Ab",
                         {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark,
                          "--new-env", "STAND_IN_EXTRA_US=1", "--sizes", "8,1K", "--repeats", "6", "--loop", "10",
                          "--markdown", "DIR/out.md", "--", sweep::test::stand_in, "ok-env"},
                         "",
                         true},
        VerbMarkdownCase{"Compare", {"compare", "DIR/a.csv", "DIR/b.csv", "--markdown", "DIR/out.md"}, "", true}),
    [](const auto &info) { return info.param.name; });

// compare's context line says when each sweep was measured, and under what load, from its JSON: not the date of
// the compare.
TEST(MarkdownLayout, CompareDatesEachSweepAsMeasured)
{
    const sweep::test::ScratchDir dir("md-compare-dates");
    std::vector<std::string> inputs;
    for (const std::string side : {"a", "b"}) {
        const std::string csv = (dir / (side + ".csv")).string();
        const std::string json = (dir / (side + ".json")).string();
        const sweep::test::Finished sweep =
            sweep::test::run_tool({"run", "--sizes", "8", "--repeats", "5", "--loop", "10", "--csv", csv, "--json",
                                   json, "--", sweep::test::stand_in, "ok"},
                                  60s);
        ASSERT_EQ(sweep.exit_code, 0) << sweep.stderr_text;
        // Measured long ago, under a load of its own.
        nlohmann::json document = nlohmann::json::parse(read_file(json));
        document["date"] = side == "a" ? "2026-01-02T03:04:05Z" : "2026-02-03T04:05:06Z";
        document["machine"]["load_average_start"] = {side == "a" ? 1.5 : 12.25, 1.0, 1.0};
        sweep::test::write_file(json, document.dump());
        inputs.push_back(csv);
    }
    const std::string md = (dir / "c.md").string();
    const sweep::test::Finished done = sweep::test::run_tool({"compare", inputs[0], inputs[1], "--markdown", md}, 30s);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    const std::string line = sweep::test::lines_of(read_file(md)).front();
    EXPECT_EQ(line.rfind("compare of " + inputs[0] +
                             " (base, measured 2026-01-02T03:04:05Z, load 1.50 at the start), " + inputs[1] +
                             " (new, measured 2026-02-03T04:05:06Z, load 12.25 at the start) · ",
                         0),
              0u)
        << line;
    EXPECT_EQ(line.find(" · 2026-"), std::string::npos) << "a date beside the files': " << line;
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
