// What a picture says about its inputs: in a plot of several sweeps every series names its file, a matrix's file
// given to plot is told how its heatmap is drawn, and the ab picture names its sides with its legend off the sizes.
#include "files/ab_record.hpp"
#include "model/matrix_record.hpp"
#include "plot/ab_plot.hpp"
#include "plot/heatmap.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::write_file;

using sweep::test::gnuplot_present;

// Writes small CSV files into scratch directories, runs the tool on them and looks for expected
// text in its exit code, messages and SVG output. Where the layout itself matters, the script
// builders are called directly and the gnuplot commands are searched, which needs no gnuplot.
// Tests that need a drawn picture skip themselves when gnuplot is absent. Each test has a scratch
// directory of its own wherever it writes files, so none depends on another's output or on the
// order of the tests.
std::string sweep_csv(const std::string &label)
{
    // The label is put in front of both rows unquoted, so it must not contain a comma. The figures
    // agree with one another: 8 bytes in 0.26 us is about 30.7 MB/s, and 0.9375 is 1 - 2/2^5, the
    // coverage of the median by the range from the lowest to the highest of five runs.
    return "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_coverage,"
           "bandwidth_mb_s\n" +
           label + ",8,5,0,1000,10,0.2,0.26,0.3,0.2,0.3,0.9375,30.7\n" + label +
           ",1024,5,0,1000,10,0.5,0.6,0.7,0.5,0.7,0.9375,1700\n";
}

// Two of the files carry the same label, "vm", so nothing but the file name tells their series
// apart. The third has a label of its own and still gets its file name, which shows that the rule
// does not wait for a clash.
TEST(PictureNames, EverySeriesOfSeveralSweepsNamesItsFile)
{
    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("plot-names");
    const std::string a = (dir / "a.csv").string();
    const std::string b = (dir / "b.csv").string();
    const std::string c = (dir / "c.csv").string();
    write_file(a, sweep_csv("vm"));
    write_file(b, sweep_csv("vm"));
    write_file(c, sweep_csv("other"));
    const std::string picture = (dir / "p.svg").string();
    const sweep::test::Finished result = run_tool({"plot", a, b, c, "-o", picture});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string svg = read_file(picture);
    for (const std::string &title : {"vm (" + a + ")", "vm (" + b + ")", "other (" + c + ")"}) {
        EXPECT_NE(svg.find(title), std::string::npos) << title;
    }
    // A name given with --label is the series' whole name.
    const sweep::test::Finished labelled = run_tool({"plot", a, b, "--label", "before", "-o", picture});
    ASSERT_EQ(labelled.exit_code, 0) << labelled.stderr_text;
    const std::string relabelled = read_file(picture);
    // The angle brackets make "before" the whole text of an SVG element, so a title with something
    // added would not match. One --label was given for two files: it goes to the first, and the
    // second keeps its default title. This run overwrote the earlier picture, hence the second
    // read.
    EXPECT_NE(relabelled.find(">before<"), std::string::npos);
    EXPECT_EQ(relabelled.find("before ("), std::string::npos);
    EXPECT_NE(relabelled.find("vm (" + b + ")"), std::string::npos);
}

// One matrix file in one format. The field said holds the part of the advice that depends on the
// format; the rest of the message is the same for both and is checked in the test body.
struct MatrixFileCase {
    std::string name;
    std::string file;
    std::string text;
    std::string said;  // beyond the command
};

class PlotOfAMatrixFile : public testing::TestWithParam<MatrixFileCase> {};

TEST_P(PlotOfAMatrixFile, SaysThatTheMatrixDrawsItsHeatmap)
{
    const sweep::test::ScratchDir dir("plot-matrix-" + GetParam().name);
    const std::string file = (dir / GetParam().file).string();
    write_file(file, GetParam().text);
    const sweep::test::Finished result = run_tool({"plot", file, "-o", (dir / "p.svg").string()}, 30s);
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(file + " is a matrix's file, not a sweep's"), std::string::npos)
        << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep matrix --resume " + file + " -o FILE.svg"), std::string::npos)
        << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(GetParam().said), std::string::npos) << result.stderr_text;
    // The refusal must come before any output is created, so that a failed plot leaves no file
    // that looks like a result.
    EXPECT_FALSE(std::filesystem::exists(dir / "p.svg"));
}

// A matrix CSV has columns for its measurements but none for its options, so the advice asks for
// them again; the JSON has an "options" member. An empty "runs" list is enough for the JSON to be
// taken as a matrix's file.
INSTANTIATE_TEST_SUITE_P(
    Files, PlotOfAMatrixFile,
    testing::Values(MatrixFileCase{"csv", "m.csv", "a,b,size_bytes,loop,run,latency_us,skip\n0,1,8,1000,1,0.5,10\n",
                                   "with the options it was measured with"},
                    MatrixFileCase{"json", "m.json", R"({"tool": "latency-sweep matrix", "options": {}, "runs": []})",
                                   "measures nothing when every pair has its runs"}),
    [](const testing::TestParamInfo<MatrixFileCase> &info) { return info.param.name; });

TEST(PictureNames, AbPictureNamesItsSidesAndKeepsItsLegendOffTheSizes)
{
    // A real ab file, its CSV with the JSON beside it: the sides come from the JSON.
    const sweep::test::ScratchDir dir("ab-picture");
    const std::string csv = (dir / "ab.csv").string();
    // Both sides run the same benchmark binary, and the new side differs by one environment
    // variable. The side names must therefore include the variable, or base and new would read
    // alike.
    const sweep::test::Finished done = run_tool({"ab",
                                                 "--base-latency",
                                                 sweep::test::benchmark,
                                                 "--new-latency",
                                                 sweep::test::benchmark,
                                                 "--new-env",
                                                 "STAND_IN_EXTRA_US=0",
                                                 "--sizes",
                                                 "0,8",
                                                 "--repeats",
                                                 "4",
                                                 "--loop",
                                                 "10",
                                                 "--csv",
                                                 csv,
                                                 "--json",
                                                 (dir / "ab.json").string(),
                                                 "--",
                                                 sweep::test::stand_in,
                                                 "ok-env"},
                                                60s);
    // Both 0 and 1 are accepted because the test is about names and layout, not about how the two
    // sides compare. What follows needs the files that the run wrote.
    ASSERT_TRUE(done.exit_code == 0 || done.exit_code == 1) << done.stderr_text;
    const sweep::SavedAb saved = sweep::read_ab_file(csv);
    EXPECT_EQ(saved.base_side, sweep::test::benchmark);
    EXPECT_EQ(saved.new_side, sweep::test::benchmark + " with STAND_IN_EXTRA_US=0");
    const std::string script = sweep::ab_plot_script(saved, (dir / "ab.svg").string());
    // The surrounding single quotes are part of the search, so the two sides must form one
    // complete gnuplot string with nothing before or after them.
    EXPECT_NE(script.find("'base: " + sweep::test::benchmark + "    new: " + sweep::test::benchmark +
                          " with STAND_IN_EXTRA_US=0'"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("set key at screen 0.5, screen 0.015 center bottom"), std::string::npos)
        << "the legend under the plot, where the 0 B band is not";
    EXPECT_EQ(script.find("set key top"), std::string::npos);

    // This comes last because the read above needs the JSON. With the file gone, the same CSV
    // gives an empty side name, which proves that the name came from the JSON.
    std::filesystem::remove(dir / "ab.json");
    EXPECT_EQ(sweep::read_ab_file(csv).base_side, "") << "a CSV alone does not name its sides";
}

// One row is one run of one pair, a and b being the nodes. As a std::string it can be joined to
// the literals below with +, which two bare literals could not.
const std::string matrix_header = "a,b,size_bytes,loop,run,latency_us,skip\n";

// The ratio is after divided by before: n1-n2 is 1.0/1.0 = 1.00, n1-n3 is 2.0/1.0 = 2.00 and n2-n3
// is 1.0/2.0 = 0.50. The last holds only if n3,n2 is matched with n2,n3, so a pair must be found
// whichever node is listed first.
TEST(MatrixChange, TwoMatricesGiveTheHeatmapOfEachPairsRatio)
{
    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("matrix-change");
    const std::string before = (dir / "before.csv").string();
    const std::string after = (dir / "after.csv").string();
    write_file(before, matrix_header + "n1,n2,8,1000,1,1.0,10\nn1,n3,8,1000,1,1.0,10\nn2,n3,8,1000,1,2.0,10\n");
    // n1-n3 twice as slow, n2-n3 twice as fast, listed the other way round.
    write_file(after, matrix_header + "n1,n2,8,1000,1,1.0,10\nn1,n3,8,1000,1,2.0,10\nn3,n2,8,1000,1,1.0,10\n");
    const std::string picture = (dir / "change.svg").string();
    const sweep::test::Finished result = run_tool({"plot", before, after, "-o", picture}, 30s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string svg = read_file(picture);
    // The elements are spelled as std::string because a range-for over a braced list needs one
    // type throughout, and the last element is a concatenation.
    for (const std::string &text : {std::string(">2.00<"), std::string(">1.00<"), std::string(">0.50<"),
                                    "before: " + before + "    after: " + after}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }

    // The after file now holds 1024-byte runs against 8-byte ones, a ratio that would mean
    // nothing. The picture of the first run is still on disk, so this part checks the exit code
    // and the message, not the absence of a file.
    write_file(after, matrix_header + "n1,n2,1024,1000,1,1.0,10\n");
    const sweep::test::Finished sizes = run_tool({"plot", before, after, "-o", picture}, 30s);
    EXPECT_EQ(sizes.exit_code, 2);
    EXPECT_NE(sizes.stderr_text.find("a change is drawn between matrices of one size"), std::string::npos)
        << sizes.stderr_text;
}

TEST(MatrixChange, ScriptCentresTheScaleOnNoChangeAndLeavesAPairOfOneMatrixBlank)
{
    const auto pair = [](const std::string &a, const std::string &b, double us) {
        return sweep::PairRecord{a, b, 8, {sweep::PairRun{1000, us}}};
    };
    const std::string script =
        sweep::change_heatmap_script({"0", "1", "2"}, {pair("0", "1", 1.0), pair("0", "2", 1.0)},
                                     {pair("0", "1", 4.0), pair("1", "2", 1.0)}, "svg", "core", "b.json", "a.json");
    EXPECT_NE(script.find("set cbrange [-2.000000:2.000000]"), std::string::npos) << "log2 of 4, both ways";
    EXPECT_NE(script.find("\n1 0 4.000000 16777215 - 2.000000\n"), std::string::npos)
        << script;  // ratio 4, log2 2, white text
    EXPECT_NE(script.find("\n2 0 NaN 0 - NaN\n"), std::string::npos) << "0-2 is in the before matrix only";
    EXPECT_NE(script.find("\n2 1 NaN 0 - NaN\n"), std::string::npos) << "1-2 is in the after matrix only";
    EXPECT_NE(script.find("'before: b.json    after: a.json'"), std::string::npos);
}

TEST(MatrixChange, SideBySideBothPanelsShareOneColourScale)
{
    const auto pair = [](const std::string &a, const std::string &b, double us) {
        return sweep::PairRecord{a, b, 8, {sweep::PairRun{1000, us}}};
    };
    const std::string script =
        sweep::side_by_side_heatmap_script({"n1", "n2", "n3"}, {pair("n1", "n2", 1.0), pair("n1", "n3", 2.0)},
                                           {pair("n1", "n2", 0.5), pair("n2", "n3", 3.0)}, "svg", "host", "b", "a");
    // Centred on the typical median before (1.5), reaching the furthest of either: 0.5 is log2(1/3) away.
    const std::string scale = "set cbrange [-1.584962:1.584962]";
    const auto first = script.find(scale);
    ASSERT_NE(first, std::string::npos) << script;
    EXPECT_NE(script.find(scale, first + 1), std::string::npos) << "the second panel on the same scale";
    EXPECT_NE(script.find("set multiplot layout 1,2"), std::string::npos);
    EXPECT_NE(script.find("'before: b'"), std::string::npos);
    EXPECT_NE(script.find("'after: a'"), std::string::npos);

    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("matrix-side-by-side");
    const std::string before = (dir / "before.csv").string();
    const std::string after = (dir / "after.csv").string();
    write_file(before, matrix_header + "n1,n2,8,1000,1,1.0,10\nn1,n3,8,1000,1,2.0,10\n");
    write_file(after, matrix_header + "n1,n2,8,1000,1,0.5,10\nn2,n3,8,1000,1,3.0,10\n");
    const std::string picture = (dir / "both.svg").string();
    const sweep::test::Finished drawn = run_tool({"plot", before, after, "--side-by-side", "-o", picture}, 30s);
    ASSERT_EQ(drawn.exit_code, 0) << drawn.stderr_text;
    const std::string svg = read_file(picture);
    EXPECT_NE(svg.find("before: " + before), std::string::npos);
    EXPECT_NE(svg.find("after: " + after), std::string::npos);

    write_file(dir / "s.csv", sweep_csv("vm"));
    const sweep::test::Finished sweeps =
        run_tool({"plot", (dir / "s.csv").string(), "--side-by-side", "-o", picture}, 30s);
    EXPECT_EQ(sweeps.exit_code, 2);
    EXPECT_NE(sweeps.stderr_text.find("--side-by-side draws two matrices' files"), std::string::npos)
        << sweeps.stderr_text;
}

// Hostile matrix files before a change: what a file states does not size the picture. A JSON listing 20,000 nodes
// (3 pairs measured) once asked for 3.6 GB; the measured nodes are drawn. Runs of more nodes than a matrix pairs
// are refused, naming the file.
struct HostileMatrixCase {
    std::string name;
    std::string file;       // before's name
    std::string (*text)();  // before's text
    int exit_code;
    std::string said;  // in standard error ("" when drawn)
};

void PrintTo(const HostileMatrixCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string listing_twenty_thousand_nodes()
{
    nlohmann::json nodes = nlohmann::json::array({"n1", "n2", "n3"});
    for (int i = 0; i < 20000; ++i) {
        nodes.push_back("unmeasured" + std::to_string(i));
    }
    nlohmann::json runs = nlohmann::json::array();
    for (const auto &[a, b] :
         std::vector<std::pair<std::string, std::string>>{{"n1", "n2"}, {"n1", "n3"}, {"n2", "n3"}}) {
        runs.push_back(
            {{"a", a}, {"b", b}, {"size", 8}, {"loop", 1000}, {"skip", 10}, {"run", 1}, {"latency_us", 1.0}});
    }
    return nlohmann::json{
        {"tool", "latency-sweep matrix"}, {"options", {{"kind", "host"}, {"nodes", nodes}}}, {"runs", runs}}
        .dump();
}

std::string runs_of_too_many_nodes()
{
    std::string text = matrix_header;
    for (std::size_t i = 0; i < sweep::most_matrix_nodes / 2 + 1; ++i) {
        text += fmt::format("a{},b{},8,1000,1,1.0,10\n", i, i);
    }
    return text;
}

class HostileMatrixBefore : public testing::TestWithParam<HostileMatrixCase> {};

TEST_P(HostileMatrixBefore, SizesNothingByWhatTheFileStates)
{
    const HostileMatrixCase &c = GetParam();
    if (c.exit_code == 0 && !gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("hostile-before-" + c.name);
    const std::string before = (dir / c.file).string();
    const std::string after = (dir / "after.csv").string();
    write_file(before, c.text());
    write_file(after, matrix_header + "n1,n2,8,1000,1,1.0,10\nn1,n3,8,1000,1,2.0,10\nn2,n3,8,1000,1,1.0,10\n");
    const std::string picture = (dir / "change.svg").string();
    const sweep::test::Finished result = run_tool({"plot", before, after, "-o", picture}, 60s);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_text;
    if (c.exit_code == 0) {
        const std::string svg = read_file(picture);
        EXPECT_EQ(svg.find("unmeasured"), std::string::npos) << "a node without a run is drawn";
        EXPECT_LT(svg.size(), 1000000u);
    } else {
        EXPECT_NE(result.stderr_text.find(before + ": " + c.said), std::string::npos) << result.stderr_text;
        EXPECT_FALSE(std::filesystem::exists(picture));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileMatrixBefore,
    testing::Values(HostileMatrixCase{"ListOfTwentyThousandNodes", "before.json", listing_twenty_thousand_nodes, 0, ""},
                    HostileMatrixCase{"RunsOfTooManyNodes", "before.csv", runs_of_too_many_nodes, 2,
                                      fmt::format("runs of {} nodes; a matrix pairs at most {}",
                                                  sweep::most_matrix_nodes + 2, sweep::most_matrix_nodes)}),
    [](const auto &info) { return info.param.name; });

}  // namespace
