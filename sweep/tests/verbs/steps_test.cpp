// `steps` end to end: latency-sweep under the stand-in launcher, whose one job answers latency-sizes' protocol with
// a step the test sets on a level that flips (tests/stand_in_launcher.sh sizes-step), and the files it writes; then
// under the real launcher with the library's own switch moved.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using sweep::test::run_tool;

struct StandInCase {
    std::string name;
    std::string at;    // the stand-in's step: its first size
    std::string jump;  // and its height in us
    std::vector<std::string> options;
    std::vector<std::int64_t> named;  // the first sizes of the steps named
    std::int64_t resolution = 1;
};

void PrintTo(const StandInCase &c, std::ostream *os)
{
    *os << c.name;
}

class StepsStandInTest : public testing::TestWithParam<StandInCase> {};

TEST_P(StepsStandInTest, NamesTheStepTheLauncherSets)
{
    const StandInCase &c = GetParam();
    const sweep::test::ScratchDir dir("steps-" + c.name);
    const std::string json = (dir / "s.json").string();
    const std::string csv = (dir / "s.csv").string();
    const std::string markdown = (dir / "s.md").string();
    std::vector<std::string> args = {"steps", "--json", json, "--csv", csv, "--markdown", markdown};
    if (std::find(c.options.begin(), c.options.end(), "--sizes") == c.options.end()) {
        args.insert(args.end(), {"--sizes", "1K-16K"});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string &word : {sweep::test::stand_in, std::string("sizes-step"), c.at, c.jump}) {
        args.push_back(word);
    }
    const sweep::test::Finished result = run_tool(args);
    ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;

    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document.at("status"), "complete");
    EXPECT_EQ(document.at("tool"), "latency-sweep steps");
    EXPECT_FALSE(document.at("curve").empty());
    const nlohmann::json &steps = document.at("steps");
    ASSERT_EQ(steps.size(), c.named.size()) << steps.dump(2);
    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), document.at("steps").size() + document.at("unclear").size());
    for (std::size_t i = 0; i < c.named.size(); ++i) {
        const nlohmann::json &step = steps[i];
        const auto below = step.at("below_bytes").get<std::int64_t>();
        const auto at = step.at("at_bytes").get<std::int64_t>();
        EXPECT_LT(below, c.named[i]);
        EXPECT_GE(at, c.named[i]);
        EXPECT_LE(at - below, c.resolution);
        if (c.resolution == 1) {
            EXPECT_EQ(at, c.named[i]);
        }
        // The flips move both sides alike: the jump is the stand-in's, not the flip's.
        EXPECT_NEAR(step.at("jump_us").get<double>(), std::stod(c.jump), 0.05);
        EXPECT_GT(step.at("at_us").get<double>(), step.at("below_us").get<double>());
        EXPECT_GT(step.at("jump").at("ci_low_us").get<double>(), 0.3);
        EXPECT_EQ(table.integer(i, table.column("at_bytes")), at);
        EXPECT_NE(result.stdout_text.find(fmt::format("{} B", at)), std::string::npos) << result.stdout_text;
        EXPECT_NE(sweep::test::read_file(markdown).find(fmt::format("| {} B |", at)), std::string::npos);
    }
    if (c.named.empty()) {
        EXPECT_NE(result.stdout_text.find("no step of more than"), std::string::npos) << result.stdout_text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, StepsStandInTest,
    testing::Values(StandInCase{"step_at_3000", "3000", "2", {"--"}, {3000}},
                    StandInCase{"step_at_a_size_of_the_coarse_sweep", "4096", "1.5", {"--"}, {4096}},
                    StandInCase{"no_step", "0", "0", {"--"}, {}},
                    StandInCase{"jump_below_the_threshold", "3000", "2", {"--threshold", "5us", "--"}, {}},
                    StandInCase{"resolution_of_16_bytes", "3000", "2", {"--resolution", "16", "--"}, {3000}, 16},
                    StandInCase{
                        "range_between_sizes_of_no_power", "3000", "2", {"--sizes", "2900-3100", "--"}, {3000}}),
    [](const testing::TestParamInfo<StandInCase> &info) { return info.param.name; });

TEST(Steps, PictureMarksTheStep)
{
    if (!sweep::test::gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("steps-picture");
    const std::string picture = (dir / "s.svg").string();
    const sweep::test::Finished result = run_tool({"steps", "--sizes", "1K-16K", "--label", "it's 'quoted'", "-o",
                                                   picture, "--", sweep::test::stand_in, "sizes-step", "3000", "2"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string svg = sweep::test::read_file(picture);
    EXPECT_NE(svg.find("3000 B: +2.00"), std::string::npos);
    EXPECT_NE(svg.find("it's 'quoted'"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(Steps, FailedJobStopsTheSearchAndKeepsTheFiles)
{
    const sweep::test::ScratchDir dir("steps-failed");
    const std::string json = (dir / "s.json").string();
    const sweep::test::Finished result =
        run_tool({"steps", "--sizes", "1K-16K", "--json", json, "--", sweep::test::stand_in, "fail"});
    EXPECT_EQ(result.exit_code, 1) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("the link is down"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(sweep::read_json(json).at("status"), "failed");
}

TEST(Steps, RefusesARangeOfOneSizeAndABadThreshold)
{
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--sizes", "4K"}, {"--threshold", "nan"}, {"--threshold", "-1"}}) {
        std::vector<std::string> args = {"steps"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--", sweep::test::stand_in, "sizes-step", "0", "0"});
        const sweep::test::Finished result = run_tool(args);
        EXPECT_EQ(result.exit_code, 2) << options.back() << ": " << result.stderr_text;
    }
}

// The library's own switch moved in the ranks' environment: MPICH over UCX by UCX_RNDV_THRESH, Open MPI's shared
// memory transport by its eager limit (which counts the message's header: the step comes 55 bytes before it).
TEST(Steps, RealSwitchMoved)
{
    if (sweep::usable_cores().size() < 2) {
        GTEST_SKIP() << "needs two cores; this process may run on one";
    }
    const bool open_mpi = std::string(LATENCY_MPI_LIBRARY) == "openmpi";
    if (!open_mpi) {
        const std::string probe =
            (std::filesystem::path(sweep::test::tool).parent_path() / "latency-mpi-version").string();
        const sweep::test::Finished version = sweep::test::run(sweep::test::Command{.argv = {probe}});
        if (version.stdout_text.find("ch4:ucx") == std::string::npos) {
            GTEST_SKIP() << "this MPICH is not built on ch4:ucx, whose UCX_RNDV_THRESH the test moves";
        }
    }
    const sweep::test::ScratchDir dir("steps-real");
    const std::string json = (dir / "s.json").string();
    const std::vector<std::string> environment = {open_mpi ? "OMPI_MCA_btl_vader_eager_limit=3000"
                                                           : "UCX_RNDV_THRESH=3000"};
    // Under a heavy load the search may say it cannot decide (nothing named, something `unclear`), or its coarse
    // sweep, taken in a slow spell, may point at no interval at all (seen at a load of 20 on Open MPI): then again.
    sweep::test::Finished result;
    nlohmann::json document;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = run_tool({"steps", "--sizes", "2K-4K", "--repeats", "15", "--json", json}, environment,
                          std::chrono::minutes(3));
        ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
        document = sweep::read_json(json);
        if (!document.at("steps").empty()) {
            break;
        }
    }
    const nlohmann::json &steps = document.at("steps");
    ASSERT_EQ(steps.size(), 1U) << result.stdout_text;
    const auto at = steps[0].at("at_bytes").get<std::int64_t>();
    const std::int64_t expected = open_mpi ? 2945 : 3000;
    EXPECT_NEAR(static_cast<double>(at), static_cast<double>(expected), 8.0) << result.stdout_text;
}

}  // namespace
