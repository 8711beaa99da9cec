// What a sweep reports beyond its figures, read back: the context in the JSON, each run's start, the levels a size's
// runs fall into (in the table, the CSV and the JSON), the warning on too few runs, the Markdown table parsed back,
// and no table at all for a sweep that measured nothing.
#include "base/version.hpp"
#include "files/context.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/markdown.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

namespace fs = std::filesystem;
using sweep::test::MarkdownTable;
using sweep::test::parse_markdown;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::ScratchDir;
using sweep::test::stand_in;

class FlippingSweep : public testing::Test {
protected:
    // Six runs of 8 B and 1 KiB, interleaved: the stand-in answers alternately 1x and 3x, so every size has three
    // runs at each of two levels.
    static void SetUpTestSuite()
    {
        // The directory has to exist first: the variable set next and the three output paths are
        // all built from it.
        dir_.emplace("flipping");
        ::setenv("STAND_IN_PIDFILE", (*dir_ / "calls").c_str(), 1);
        ::setenv("UCX_TEST_VARIABLE", "from the environment", 1);
        // With --sequential the runs of 8 B come before those of 1 KiB, an order that
        // EveryRunHasItsStart relies on. Answers that alternate from call to call then split each
        // size's six runs three and three.
        result_ = run_tool({"run", "--sizes", "8,1K", "--repeats", "6", "--loop", "10", "--sequential", "--csv", csv(),
                            "--json", json(), "--markdown", markdown(), "--", stand_in, "flip"});
        ::unsetenv("UCX_TEST_VARIABLE");
        ::unsetenv("STAND_IN_PIDFILE");
    }
    static std::string csv() { return (*dir_ / "s.csv").string(); }
    static std::string json() { return (*dir_ / "s.json").string(); }
    static std::string markdown() { return (*dir_ / "s.md").string(); }
    // Optional, so that the directory is made when the suite starts and not while the program's
    // statics are initialized. The path helpers dereference it and may be called only after the
    // emplace.
    static inline std::optional<ScratchDir> dir_;
    static inline sweep::test::Finished result_;
};

TEST_F(FlippingSweep, TheTableMarksTheSizesAndSaysTheirLevels)
{
    // An assertion, since the text checks below mean little if the sweep failed. The tool's own
    // stderr then shows why.
    ASSERT_EQ(result_.exit_code, 0) << result_.stderr_text;
    EXPECT_NE(result_.stdout_text.find("  8 B *"), std::string::npos) << result_.stdout_text;
    // The table rounds to two decimals: 1.008 us prints as 1.01, and three times that, 3.024 us,
    // as 3.02. The x3 is the number of runs at the level, not the factor between the levels.
    EXPECT_NE(result_.stdout_text.find("* 8 B: two levels, 1.01 us x3 and 3.02 us x3"), std::string::npos)
        << result_.stdout_text;
    // Likewise 2.024 us becomes 2.02, and 3 * 2.024 = 6.072 us becomes 6.07.
    EXPECT_NE(result_.stdout_text.find("* 1 KiB: two levels, 2.02 us x3 and 6.07 us x3"), std::string::npos)
        << result_.stdout_text;
    EXPECT_EQ(result_.stdout_text.find("warning:"), std::string::npos) << "six runs per size are enough";
}

TEST_F(FlippingSweep, TheCsvAndTheJsonHoldTheLevels)
{
    // Cells are looked up by column name, so a new column elsewhere in the CSV does not break this
    // test. Row 0 is 8 B, the first size asked for.
    const sweep::CsvTable table = sweep::read_csv(csv());
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0][table.column("levels")], "2");
    // Several values share one cell, joined by semicolons because the comma already separates the
    // fields. Both lists go from the fast level to the slow one; each share is 3 of 6 runs.
    EXPECT_EQ(table.rows[0][table.column("level_us")], "1.008000;3.024000");
    EXPECT_EQ(table.rows[0][table.column("level_shares")], "0.500;0.500");
    const nlohmann::json d = sweep::read_json(json());
    // Index 1 is 1 KiB, so between them the CSV and JSON checks cover both sizes. The reference
    // points into `d`, which has to outlive it.
    const nlohmann::json &levels = d["sizes"][1]["levels"];
    EXPECT_EQ(levels["found"], 2);
    ASSERT_EQ(levels["levels"].size(), 2u);
    // The JSON is held to double precision here, where the CSV stops at six decimals and the table
    // at two.
    EXPECT_DOUBLE_EQ(levels["levels"][1]["median_us"].get<double>(), 3 * 2.024);
    EXPECT_DOUBLE_EQ(levels["levels"][1]["share"].get<double>(), 0.5);
}

TEST_F(FlippingSweep, EveryRunHasItsStart)
{
    const nlohmann::json d = sweep::read_json(json());
    // Below zero, so that a first run starting at exactly 0.0 s still passes the strict
    // comparison.
    double last = -1.0;
    std::string last_utc = d["started_utc"];
    for (const nlohmann::json &size : d["sizes"]) {
        for (const nlohmann::json &run : size["runs"]) {
            const double started = run["started_s"];
            // `last` is not reset between sizes: the first run of 1 KiB must start after the last
            // run of 8 B. This holds because the sweep was sequential; had the sizes taken turns,
            // the second size would begin before the first had finished.
            EXPECT_GT(started, last);
            // The bound tells seconds since the sweep began from a clock reading such as seconds
            // since 1970, which would be far larger.
            EXPECT_LT(started, 60.0);
            last = started;
            const std::string utc = run["started_utc"];
            // Every stamp has the same 24 characters, down to milliseconds and the Z. The
            // comparison of strings below depends on this, because text of fixed width with the
            // largest unit first sorts in order of time.
            EXPECT_EQ(utc.size(), std::string("2026-12-22T07:12:05.123Z").size()) << utc;
            // Equality is allowed, unlike for started_s: two runs may start within the same
            // millisecond. The first run is compared with the start of the sweep itself.
            EXPECT_GE(utc, last_utc);
            last_utc = utc;
        }
    }
}

TEST_F(FlippingSweep, TheJsonHoldsTheContext)
{
    const nlohmann::json d = sweep::read_json(json());
    EXPECT_EQ(d["tool_version"], sweep::version_line("latency-sweep"));
    EXPECT_GT(d["machine"]["cpus"].get<int>(), 0);
    EXPECT_FALSE(d["machine"]["kernel"].get<std::string>().empty());
    // The library's answer keeps its line break in the JSON.
    EXPECT_EQ(d["mpi_library"], "stand-in MPI 1.0\nMPI standard 3.1");
    // SetUpTestSuite has removed the variable again by now, so the value can only come from what
    // the tool recorded while it ran.
    EXPECT_EQ(d["transport_variables"]["UCX_TEST_VARIABLE"], "from the environment");
    EXPECT_TRUE(d["rank_cores"].is_null()) << "the launcher's own words bind the ranks";
}

TEST_F(FlippingSweep, TheMarkdownIsTheTable)
{
    const MarkdownTable md = parse_markdown(read_file(markdown()));
    // Guards the index below; the first line above the table has to carry both the tool's version
    // and the MPI library.
    ASSERT_FALSE(md.above.empty());
    EXPECT_NE(md.above[0].find(sweep::version_line("latency-sweep")), std::string::npos) << md.above[0];
    EXPECT_NE(md.above[0].find("stand-in MPI 1.0"), std::string::npos) << md.above[0];
    // The checks below index cells up to 8, which nine columns allow.
    ASSERT_EQ(md.header.size(), 9u);
    EXPECT_EQ(md.header[0], "size");
    EXPECT_EQ(md.header[2], "median us");
    const sweep::CsvTable csv_table = sweep::read_csv(csv());
    ASSERT_EQ(md.rows.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        // The expected cell is worked out from the CSV, so the two files are checked against each
        // other and not against fixed figures. For the mean of 8 B that gives (3 * 1.008 + 3 *
        // 3.024) / 6 = 2.016 in both.
        EXPECT_EQ(md.rows[r][2], fmt::format("{:.3f}", std::stod(csv_table.rows[r][csv_table.column("median_us")])));
        // The mean and standard deviation after the median and its interval, as the CSV has them.
        EXPECT_EQ(md.rows[r][5], fmt::format("{:.3f}", std::stod(csv_table.rows[r][csv_table.column("mean_us")])));
        EXPECT_EQ(md.rows[r][6], fmt::format("{:.3f}", std::stod(csv_table.rows[r][csv_table.column("stddev_us")])));
        // The last column is the number of runs, the same as --repeats.
        EXPECT_EQ(md.rows[r][8], "6");
    }
    EXPECT_EQ(md.header[5], "mean us");
    EXPECT_EQ(md.header[6], "sd us");
    EXPECT_EQ(md.rows[0][0], "8 B *");
    // One line for each size with two levels and nothing more, so a warning on too few runs would
    // fail here too. The notes are list items with a dash, where the terminal's table has an
    // asterisk.
    ASSERT_EQ(md.below.size(), 2u);
    EXPECT_EQ(md.below[0], "- 8 B: two levels, 1.01 us x3 and 3.02 us x3");
}

struct WarningCase {
    int repeats;
    // The text between "warning: " and the line break that ends the output.
    std::string warning;  // empty: none
};

// gtest finds this by argument-dependent lookup and uses it to describe the parameter in its
// messages, so it has to stay in the namespace of the type.
void PrintTo(const WarningCase &c, std::ostream *os)
{
    *os << c.repeats << " runs";
}

class TooFewRunsTest : public testing::TestWithParam<WarningCase> {};

TEST_P(TooFewRunsTest, WarnsOnceUnderTheTable)
{
    const WarningCase c = GetParam();
    // The range covers more than one size, which is what makes "once" worth checking: each size
    // has too few runs, yet one warning speaks for them all.
    const sweep::test::Finished result = run_tool(
        {"run", "--sizes", "0-8", "--repeats", std::to_string(c.repeats), "--loop", "10", "--", stand_in, "ok"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const auto at = result.stdout_text.find("warning: ");
    if (c.warning.empty()) {
        EXPECT_EQ(at, std::string::npos) << result.stdout_text;
        // Leaves before substr, which would throw if called with npos.
        return;
    }
    ASSERT_NE(at, std::string::npos) << result.stdout_text;
    // Taking everything from the warning to the end also proves that it is the last thing printed.
    EXPECT_EQ(result.stdout_text.substr(at), "warning: " + c.warning + "\n");
    EXPECT_EQ(result.stdout_text.find("warning: ", at + 1), std::string::npos);
}

// The widest interval for a median runs from the smallest to the largest of n runs and covers it
// with probability 1 - 2^(1-n): 0% for 1 run, 50% for 2, 87.5% for 4 and 93.75% for 5. The cases
// at 4 and 5 sit on either side of the point where the warning stops.
INSTANTIATE_TEST_SUITE_P(
    Table, TooFewRunsTest,
    testing::Values(
        WarningCase{1, "1 run per size: the median's interval reaches only 0.00%; use --repeats 5 or more"},
        WarningCase{2, "2 runs per size: the median's interval reaches only 50.00%; use --repeats 5 or more"},
        WarningCase{4, "4 runs per size: the median's interval reaches only 87.50%; use --repeats 5 or more"},
        WarningCase{5, ""}),
    [](const auto &info) { return fmt::format("repeats{}", info.param.repeats); });

// The variables in force: this process's, then those the launcher's words set, which win.
TEST(SweepExport, TransportVariablesFromTheEnvironmentAndTheWords)
{
    ::setenv("UCX_TLS", "self,sm", 1);
    ::setenv("FI_PROVIDER", "tcp", 1);
    ::setenv("OMPI_MCA_btl", "self,vader", 1);
    // Each way of setting a variable appears once: -genv with name and value as two words, --mca
    // whose name gains the OMPI_MCA_ prefix, -x with a value, -x with a name alone, and a list
    // after --export=. UCX_TLS is also set in the environment, to a different value, to show which
    // one wins.
    const nlohmann::json v = sweep::transport_variables({"mpiexec", "-genv", "UCX_TLS", "tcp", "--mca", "pml", "ucx",
                                                         "-x", "UCX_NET_DEVICES=eth0", "-x", "FI_PROVIDER",
                                                         "--export=ALL,UCX_RNDV_THRESH=8k", "-n", "2"});
    ::unsetenv("UCX_TLS");
    ::unsetenv("FI_PROVIDER");
    ::unsetenv("OMPI_MCA_btl");
    EXPECT_EQ(v["UCX_TLS"], "tcp");
    // A bare -x NAME passes on the value the environment already has and must not blank it.
    EXPECT_EQ(v["FI_PROVIDER"], "tcp");
    EXPECT_EQ(v["OMPI_MCA_btl"], "self,vader");
    EXPECT_EQ(v["OMPI_MCA_pml"], "ucx");
    EXPECT_EQ(v["UCX_NET_DEVICES"], "eth0");
    EXPECT_EQ(v["UCX_RNDV_THRESH"], "8k");
    // ALL in the export list has no value and is not a variable, so it must not turn up as one.
    EXPECT_FALSE(v.contains("ALL"));
}

// ab's table as Markdown, read back: a row per size with the pairs it took and its verdict. With at most 21 pairs,
// six cannot reach the first look's share of the error (0.40% at 6 of 21 pairs; [min, max] misses 3.1%), so each
// size takes the next look's 9 (0.92%; [min, max] misses 0.39%).
TEST(SweepExport, AbWritesItsTableAsMarkdown)
{
    const sweep::test::ScratchDir dir("ab-markdown");
    const std::string md = (dir / "ab.md").string();
    const sweep::test::Finished result = run_tool(
        {"ab", "--sizes", "8,1K", "--repeats", "6", "--max-repeats", "21", "--time-budget", "0", "--base-latency",
         sweep::test::benchmark, "--new-latency", sweep::test::benchmark, "--markdown", md, "--", stand_in, "ok"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const MarkdownTable table = parse_markdown(read_file(md));
    ASSERT_EQ(table.header.size(), 7u);
    EXPECT_EQ(table.header[1], "pairs");
    EXPECT_EQ(table.header[6], "verdict");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0][0], "8 B");
    EXPECT_EQ(table.rows[0][1], "9");
    EXPECT_EQ(table.rows[0][2], "1.008");
    EXPECT_EQ(table.rows[1][0], "1 KiB");
    EXPECT_EQ(table.rows[1][6], "same");
}

// The first run fails: no table, no warning, and the message names no file that is not there.
TEST(SweepExport, NothingMeasuredPrintsNoTable)
{
    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "0-8", "--repeats", "2", "--loop", "10", "--", stand_in, "fail"});
    EXPECT_EQ(result.exit_code, 1);
    // Two runs per size would otherwise earn the warning tested above, so an empty stdout shows
    // that it is held back along with the table.
    EXPECT_EQ(result.stdout_text, "");
    // The line break right after "stopped" is part of the check: a file name added to the message
    // would come between them.
    EXPECT_NE(result.stderr_text.find("latency-sweep: stopped\n"), std::string::npos) << result.stderr_text;
}

}  // namespace
