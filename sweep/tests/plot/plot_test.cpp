// `plot` draws real pictures through gnuplot; without gnuplot it says so.
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::scratch;
using sweep::test::write_file;

const std::string sweep_csv =
    "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_coverage,bandwidth_mb_s\n"
    "LABEL,0,5,0,1000,10,0.2,0.25,0.3,0.2,0.3,0.9375,0\n"
    "LABEL,8,5,0,1000,10,0.2,0.26,0.3,0.2,0.3,0.9375,30.7\n"
    "LABEL,1024,5,0,1000,10,0.5,0.6,0.7,0.5,0.7,0.9375,1700\n"
    "LABEL,1048576,5,0,100,10,90,100,120,90,120,0.9375,10485\n";

bool gnuplot_present()
{
    sweep::ProcessRequest request;
    request.argv = {"gnuplot", "--version"};
    return sweep::run_process(request).ending != sweep::ProcessEnding::not_started;
}

struct PictureCase {
    std::string extension;
    std::string starts_with;
};

void PrintTo(const PictureCase &c, std::ostream *os)
{
    *os << c.extension;
}

class PlotTest : public testing::TestWithParam<PictureCase> {};

TEST_P(PlotTest, WritesARealPicture)
{
    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const auto dir = scratch("plot" + GetParam().extension);
    std::string second = sweep_csv;
    for (auto at = second.find("LABEL"); at != std::string::npos; at = second.find("LABEL")) {
        second.replace(at, 5, "new_mpi");
    }
    std::string first = sweep_csv;
    for (auto at = first.find("LABEL"); at != std::string::npos; at = first.find("LABEL")) {
        first.replace(at, 5, "old_mpi");
    }
    write_file(dir / "a.csv", first);
    write_file(dir / "b.csv", second);
    const auto picture = dir / ("p." + GetParam().extension);
    const sweep::ProcessResult result =
        run_tool({"plot", (dir / "a.csv").string(), (dir / "b.csv").string(), "-o", picture.string()});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string bytes = read_file(picture);
    EXPECT_EQ(bytes.substr(0, GetParam().starts_with.size()), GetParam().starts_with);
    if (GetParam().extension == "svg") {
        EXPECT_NE(bytes.find("<svg"), std::string::npos);
        EXPECT_NE(bytes.find("old_mpi"), std::string::npos);  // both series in the legend
        EXPECT_NE(bytes.find("new_mpi"), std::string::npos);
        EXPECT_NE(bytes.find("one-way latency (µs)"), std::string::npos);
        EXPECT_NE(bytes.find("message size (bytes)"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlotTest,
                         testing::Values(PictureCase{"svg", "<?xml"}, PictureCase{"png", "\x89PNG\r\n\x1a\n"}),
                         [](const auto &info) { return info.param.extension; });

TEST(Plot, WithoutGnuplotSaysSo)
{
    const auto dir = scratch("plot-missing");
    write_file(dir / "a.csv", sweep_csv);
    sweep::ProcessRequest request;
    request.argv = {"/usr/bin/env",           "PATH=" + (dir / "no-such-folder").string(),
                    sweep::test::tool,        "plot",
                    (dir / "a.csv").string(), "-o",
                    (dir / "p.svg").string()};
    const sweep::ProcessResult result = sweep::run_process(request);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.stderr_text.find("gnuplot is not installed"), std::string::npos) << result.stderr_text;
}

TEST(Plot, RefusesAnUnknownPictureType)
{
    const auto dir = scratch("plot-type");
    write_file(dir / "a.csv", sweep_csv);
    const sweep::ProcessResult result = run_tool({"plot", (dir / "a.csv").string(), "-o", (dir / "p.pdf").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("must end in .svg or .png"), std::string::npos) << result.stderr_text;
}

}  // namespace
