// What a picture says about its inputs: in a plot of several sweeps every series names its file, a matrix's file
// given to plot is told how its heatmap is drawn, and the ab picture names its sides with its legend off the sizes.
#include "files/ab_record.hpp"
#include "plot/ab_plot.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::write_file;

bool gnuplot_present()
{
    sweep::ProcessRequest request;
    request.argv = {"gnuplot", "--version"};
    return sweep::run_process(request).ending != sweep::ProcessEnding::not_started;
}

std::string sweep_csv(const std::string &label)
{
    return "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_coverage,"
           "bandwidth_mb_s\n" +
           label + ",8,5,0,1000,10,0.2,0.26,0.3,0.2,0.3,0.9375,30.7\n" + label +
           ",1024,5,0,1000,10,0.5,0.6,0.7,0.5,0.7,0.9375,1700\n";
}

TEST(PictureNames, EverySeriesOfSeveralSweepsNamesItsFile)
{
    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const auto dir = sweep::test::scratch("plot-names");
    const std::string a = (dir / "a.csv").string();
    const std::string b = (dir / "b.csv").string();
    const std::string c = (dir / "c.csv").string();
    write_file(a, sweep_csv("vm"));
    write_file(b, sweep_csv("vm"));
    write_file(c, sweep_csv("other"));
    const std::string picture = (dir / "p.svg").string();
    const sweep::ProcessResult result = run_tool({"plot", a, b, c, "-o", picture});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string svg = read_file(picture);
    for (const std::string &title : {"vm (" + a + ")", "vm (" + b + ")", "other (" + c + ")"}) {
        EXPECT_NE(svg.find(title), std::string::npos) << title;
    }
    // A name given with --label is the series' whole name.
    const sweep::ProcessResult labelled = run_tool({"plot", a, b, "--label", "before", "-o", picture});
    ASSERT_EQ(labelled.exit_code, 0) << labelled.stderr_text;
    const std::string relabelled = read_file(picture);
    EXPECT_NE(relabelled.find(">before<"), std::string::npos);
    EXPECT_EQ(relabelled.find("before ("), std::string::npos);
    EXPECT_NE(relabelled.find("vm (" + b + ")"), std::string::npos);
}

struct MatrixFileCase {
    std::string name;
    std::string file;
    std::string text;
    std::string said;  // beyond the command
};

class PlotOfAMatrixFile : public testing::TestWithParam<MatrixFileCase> {};

TEST_P(PlotOfAMatrixFile, SaysThatTheMatrixDrawsItsHeatmap)
{
    const auto dir = sweep::test::scratch("plot-matrix-" + GetParam().name);
    const std::string file = (dir / GetParam().file).string();
    write_file(file, GetParam().text);
    const sweep::ProcessResult result = run_tool({"plot", file, "-o", (dir / "p.svg").string()}, 30s);
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(file + " is a matrix's file, not a sweep's"), std::string::npos)
        << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep matrix --resume " + file + " -o FILE.svg"), std::string::npos)
        << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(GetParam().said), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "p.svg"));
}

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
    const auto dir = sweep::test::scratch("ab-picture");
    const std::string csv = (dir / "ab.csv").string();
    const sweep::ProcessResult done = run_tool({"ab",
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
    ASSERT_TRUE(done.exit_code == 0 || done.exit_code == 1) << done.stderr_text;
    const sweep::SavedAb saved = sweep::read_ab_file(csv);
    EXPECT_EQ(saved.base_side, sweep::test::benchmark);
    EXPECT_EQ(saved.new_side, sweep::test::benchmark + " with STAND_IN_EXTRA_US=0");
    const std::string script = sweep::ab_plot_script(saved, (dir / "ab.svg").string());
    EXPECT_NE(script.find("'base: " + sweep::test::benchmark + "    new: " + sweep::test::benchmark +
                          " with STAND_IN_EXTRA_US=0'"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("set key at screen 0.5, screen 0.015 center bottom"), std::string::npos)
        << "the legend under the plot, where the 0 B band is not";
    EXPECT_EQ(script.find("set key top"), std::string::npos);

    std::filesystem::remove(dir / "ab.json");
    EXPECT_EQ(sweep::read_ab_file(csv).base_side, "") << "a CSV alone does not name its sides";
}

}  // namespace
