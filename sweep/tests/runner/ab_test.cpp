// `ab` through the real binary: the real benchmark under the real launcher with bench/'s send-delay layer preloaded
// into the new side's ranks (a delay far above this machine's flips, so that the verdict cannot depend on them), the
// stand-in launcher where the figures must be exact, the picture of the files it wrote, and the bad inputs.
#include "files/ab_record.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "process/process.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::scratch;

constexpr double delay_us = 200.0;

// The new side with the layer: every MPI_Send first spins for `delay_us`, so each one-way trip takes that longer.
TEST(AbTest, FindsTheSendDelayAtEverySizeAndDrawsIt)
{
    const auto dir = scratch("ab-delay");
    const std::string json = (dir / "ab.json").string();
    const std::string csv = (dir / "ab.csv").string();
    const std::string markdown = (dir / "ab.md").string();
    const sweep::ProcessResult result = run_tool(
        {"ab", "--sizes", "0,8,1K", "--window-ms", "5", "--base-latency", sweep::test::benchmark, "--new-latency",
         sweep::test::benchmark, "--new-env", std::string("LD_PRELOAD=") + SEND_DELAY_LAYER, "--new-env",
         fmt::format("SEND_DELAY_US={}", delay_us), "--json", json, "--csv", csv, "--markdown", markdown});
    ASSERT_EQ(result.exit_code, 1) << result.stdout_text << result.stderr_text;

    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["verb"], "ab");
    EXPECT_EQ(document["status"], "complete");
    ASSERT_EQ(document["sizes"].size(), 3u);
    for (const nlohmann::json &size : document["sizes"]) {
        const nlohmann::json &c = size["comparison"];
        EXPECT_EQ(c["verdict"], "REGRESSED") << size.dump();
        EXPECT_EQ(c["pairs"], 9);
        // The interval of the difference holds the delay: every one-way trip of the new side spins for it, so the
        // pairs cannot show much less. They can show more: a rank kept off its core while it spins or waits (other
        // jobs on a shared machine) stretches its run, by up to several times the delay under a heavy load; the
        // upper bound only catches a delay counted many times over.
        EXPECT_GE(c["difference_low_us"].get<double>(), 0.5 * delay_us) << size.dump();
        EXPECT_GE(c["difference_high_us"].get<double>(), 0.9 * delay_us) << size.dump();
        EXPECT_LE(c["difference_low_us"].get<double>(), 10.0 * delay_us) << size.dump();
        EXPECT_EQ(size["runs"].size(), 18u);
    }
    EXPECT_NE(result.stdout_text.find("3 of 3 sizes regressed"), std::string::npos) << result.stdout_text;
    // Each side's MPI library, as its ranks load it, and its variables among the transport variables.
    EXPECT_FALSE(document["new"]["mpi_library"].get<std::string>().empty()) << document["new"].dump();
    EXPECT_EQ(document["new"]["transport_variables"]["SEND_DELAY_US"], fmt::format("{}", delay_us));
    EXPECT_FALSE(document["base"]["transport_variables"].contains("SEND_DELAY_US"));
    const std::string markdown_text = read_file(markdown);
    EXPECT_NE(markdown_text.find("| 1 KiB |"), std::string::npos) << markdown_text;
    EXPECT_NE(markdown_text.find("REGRESSED |"), std::string::npos) << markdown_text;

    // The CSV: every run, each pass once per side, one first and one second in each pair.
    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), 54u);
    std::map<std::string, int> positions;  // "size pass" -> sum of the positions of its runs
    for (const auto &row : table.rows) {
        positions[row[table.column("size_bytes")] + " " + row[table.column("pass")]] +=
            std::stoi(row[table.column("position")]);
        EXPECT_FALSE(row[table.column("latency_us")].empty());
        EXPECT_FALSE(row[table.column("started_utc")].empty());
    }
    EXPECT_EQ(positions.size(), 27u);
    for (const auto &[pair, sum] : positions) {
        EXPECT_EQ(sum, 3) << pair;
    }

    // Both files draw the same picture: the ratios with their band and the threshold lines.
    for (const std::string &input : {json, csv}) {
        const std::string picture = (dir / (std::filesystem::path(input).extension().string().substr(1) + ".svg"));
        const sweep::ProcessResult plot = run_tool({"plot", input, "-o", picture});
        ASSERT_EQ(plot.exit_code, 0) << plot.stderr_text;
        const std::string svg = read_file(picture);
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_NE(svg.find("threshold 0.95 and 1.05"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

// The stand-in launcher gives exact figures: 1 + size/1000 us, plus STAND_IN_EXTRA_US from its environment. A
// launcher of no known family carries a side's variables in its own environment.
struct StandInCase {
    std::string name;
    std::vector<std::string> sides;  // the variables of either side
    int pairs;
    int status;
    std::string verdict;
};

void PrintTo(const StandInCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbStandInTest : public testing::TestWithParam<StandInCase> {};

TEST_P(AbStandInTest, JudgesEverySize)
{
    const StandInCase &c = GetParam();
    const auto dir = scratch("ab-stand-in-" + c.name);
    const std::string json = (dir / "ab.json").string();
    std::vector<std::string> args = {"ab",
                                     "--sizes",
                                     "8,64K",
                                     "--repeats",
                                     std::to_string(c.pairs),
                                     "--base-latency",
                                     "/bin/true",
                                     "--new-latency",
                                     "/bin/true",
                                     "--json",
                                     json};
    args.insert(args.end(), c.sides.begin(), c.sides.end());
    for (const char *word : {"--", STAND_IN_LAUNCHER, "ok-env"}) {
        args.push_back(word);
    }
    const sweep::ProcessResult result = run_tool(args);
    ASSERT_EQ(result.exit_code, c.status) << result.stdout_text << result.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"].size(), 2u);
    for (const nlohmann::json &size : document["sizes"]) {
        EXPECT_EQ(size["comparison"]["verdict"], c.verdict) << size.dump();
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbStandInTest,
    testing::Values(StandInCase{"SameOnBothSides", {}, 6, 0, "same"},
                    StandInCase{"SlowerNewSide", {"--new-env", "STAND_IN_EXTRA_US=5"}, 6, 1, "REGRESSED"},
                    StandInCase{"FasterBaseSide", {"--base-env", "STAND_IN_EXTRA_US=5"}, 6, 0, "improved"},
                    // Fewer pairs than a 95% interval needs: figures, but no verdict.
                    StandInCase{"TooFewPairs", {"--new-env", "STAND_IN_EXTRA_US=5"}, 3, 0, "inconclusive"}),
    [](const auto &info) { return info.param.name; });

// Bad input: exit status 2 and a message naming what is wrong, before anything runs.
struct BadInputCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbBadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(AbBadInputTest, ExitsTwo)
{
    const BadInputCase &c = GetParam();
    std::vector<std::string> args = {"ab", "--sizes", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const sweep::ProcessResult result = run_tool(args, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 2) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text.find("verdict"), std::string::npos) << result.stdout_text;
}

const std::string latency = LATENCY_BINARY;

INSTANTIATE_TEST_SUITE_P(
    Table, AbBadInputTest,
    testing::Values(BadInputCase{"NoBaseLatency", {"--new-latency", latency}, "--base-latency is required"},
                    BadInputCase{"NoEqualsSign",
                                 {"--base-latency", latency, "--new-latency", latency, "--new-env", "UCX_TLS"},
                                 "'UCX_TLS' is not NAME=VALUE"},
                    BadInputCase{"NameWithADash",
                                 {"--base-latency", latency, "--new-latency", latency, "--base-env", "A-B=1"},
                                 "'A-B=1' is not NAME=VALUE"},
                    BadInputCase{"NotABinary",
                                 {"--base-latency", latency, "--new-latency", "/nonexistent/latency"},
                                 "'/nonexistent/latency' does not exist (see --new-latency)"},
                    BadInputCase{"OneCoreTwice",
                                 {"--base-latency", latency, "--new-latency", latency, "--new-cores", "3,3"},
                                 "--new-cores takes two different CPUs"},
                    BadInputCase{"BadThreshold",
                                 {"--base-latency", latency, "--new-latency", latency, "--threshold", "abc"},
                                 "--threshold"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
