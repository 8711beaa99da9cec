// `compare` on small crafted sweeps (CSV, with or without the JSON of the runs beside it): the verdict of each
// size, the reason where there is none, and the exit status.
#include "support/tool.hpp"

#include "stats/levels.hpp"
#include "stats/statistics.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using sweep::test::run_tool;
using sweep::test::write_file;

const std::string header = "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_"
                           "coverage,bandwidth_mb_s\n";

// One row: size, median and the interval (min = ci_low, max = ci_high).
[[maybe_unused]] std::string row(int size, double median, double low, double high)
{
    return "x," + std::to_string(size) + ",5,0,1000,10," + std::to_string(low) + "," + std::to_string(median) + "," +
           std::to_string(high) + "," + std::to_string(low) + "," + std::to_string(high) + ",0.9375,0\n";
}

// A crafted sweep: each size's runs. Written as the CSV run writes, and, with `json`, the JSON beside it.
using Runs = std::map<int, std::vector<double>>;

std::filesystem::path write_sweep(const std::filesystem::path &dir, const std::string &name, const Runs &sizes,
                                  bool json = true, bool levels_column = false)
{
    // The levels column as run writes it: the count of levels, empty when too few runs to tell.
    std::string csv = levels_column ? header.substr(0, header.size() - 1) + ",levels\n" : header;
    // Each sweep's JSON its own, as a real one's start to the millisecond makes it (one file twice is refused).
    nlohmann::json document = {{"date", "2026-12-22T07:00:00Z"}, {"host", "vm"}, {"label", "x"}, {"sweep", name}};
    document["sizes"] = nlohmann::json::array();
    for (const auto &[size, runs] : sizes) {
        const sweep::Summary s = sweep::summarize(runs);
        // Labelled by its name: two sweeps' CSVs of the same bytes are one sweep copied.
        csv += fmt::format("{},{},{},0,1000,10,{},{},{},{},{},{},0", name, size, s.count, s.min, s.median, s.max,
                           s.ci_low, s.ci_high, s.ci_coverage);
        if (levels_column) {
            const sweep::Levels found = sweep::find_levels(runs);
            csv += found.too_few ? std::string(",") : fmt::format(",{}", found.levels.size());
        }
        csv += "\n";
        nlohmann::json items = nlohmann::json::array();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            items.push_back({{"run", i + 1}, {"latency_us", runs[i]}, {"wall_s", 0.1}});
        }
        document["sizes"].push_back({{"size_bytes", size}, {"runs", items}});
    }
    write_file(dir / (name + ".csv"), csv);
    if (json) {
        write_file(dir / (name + ".json"), document.dump());
    }
    return dir / (name + ".csv");
}

std::vector<double> times(std::vector<double> runs, double factor)
{
    for (double &run : runs) {
        run *= factor;
    }
    return runs;
}

Runs times_all(Runs sizes, double factor)
{
    for (auto &[size, runs] : sizes) {
        runs = times(runs, factor);
    }
    return sizes;
}

// One level each: 8 B near 0.2 us, 1 KiB near 0.6, 64 KiB near 9 (a spread of a few percent, five runs).
const std::vector<double> low8 = {0.201, 0.205, 0.199, 0.203, 0.207};
const std::vector<double> mid1k = {0.61, 0.60, 0.62, 0.605, 0.615};
const std::vector<double> big64k = {9.1, 9.3, 9.0, 9.2, 9.4};
const Runs one_level = {{8, low8}, {1024, mid1k}, {65536, big64k}};
const Runs doubled = {{8, times(low8, 2.0)}, {1024, times(mid1k, 2.0)}, {65536, times(big64k, 2.0)}};
// The machine's two levels inside one sweep: two runs at 0.2 us, three at 0.66.
const std::vector<double> two_levels = {0.20, 0.66, 0.21, 0.65, 0.67};

struct CompareCase {
    std::string name;
    std::vector<Runs> base;  // one sweep per element
    std::vector<Runs> now;
    bool json;                       // the JSON beside each CSV
    std::vector<std::string> extra;  // options
    int exit_code;
    std::vector<std::string> expected;     // in the output
    bool levels_column = false;            // the CSVs say how many levels each size's runs show
    std::vector<std::string> absent = {};  // not in the output
};

void PrintTo(const CompareCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, VerdictAndExitStatus)
{
    const CompareCase c = GetParam();
    const sweep::test::ScratchDir dir("compare-" + c.name);
    std::vector<std::string> args = {"compare"};
    const bool single = c.base.size() == 1 && c.now.size() == 1;
    for (std::size_t i = 0; i < c.base.size(); ++i) {
        const auto file = write_sweep(dir, "base" + std::to_string(i), c.base[i], c.json, c.levels_column);
        if (!single) {
            args.push_back("--base");
        }
        args.push_back(file.string());
    }
    for (std::size_t i = 0; i < c.now.size(); ++i) {
        const auto file = write_sweep(dir, "new" + std::to_string(i), c.now[i], c.json, c.levels_column);
        if (!single) {
            args.push_back("--new");
        }
        args.push_back(file.string());
    }
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const sweep::test::Finished result = run_tool(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stdout_text << result.stderr_text;
    for (const std::string &text : c.expected) {
        EXPECT_NE(result.stdout_text.find(text), std::string::npos) << text << "\n" << result.stdout_text;
    }
    for (const std::string &text : c.absent) {
        EXPECT_EQ(result.stdout_text.find(text), std::string::npos) << text << "\n" << result.stdout_text;
    }
    // The way to a verdict on a drifting machine, said once.
    const std::string ab = "latency-sweep ab";
    const auto first = result.stdout_text.find(ab);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(result.stdout_text.find(ab, first + 1), std::string::npos);
}

const Runs mixed_base = {{8, two_levels}, {1024, mid1k}};
// Every size in two levels (so unclear from one sweep a side), the new side 2.8 times as slow.
const Runs flipping = {{8, two_levels}, {1024, times(two_levels, 3.0)}, {65536, times(two_levels, 40.0)}};
const std::string large_change = "A large change these sweeps cannot judge: the new median is ";
const Runs mixed_new = {{8, times(two_levels, 1.01)}, {1024, times(mid1k, 1.6)}};

INSTANTIATE_TEST_SUITE_P(
    Table, CompareTest,
    testing::Values(
        // Every latency doubled: regressed at every size.
        CompareCase{
            "Doubled", {one_level}, {doubled}, true, {}, 1, {"0 same, 0 unclear, 3 REGRESSED, 0 improved of 3 sizes"}},
        CompareCase{"SameFigures",
                    {one_level},
                    {one_level},
                    true,
                    {},
                    0,
                    {"3 same, 0 unclear, 0 REGRESSED, 0 improved of 3 sizes"}},
        // Faster: improved, exit 0.
        CompareCase{
            "Halved", {doubled}, {one_level}, true, {}, 0, {"improved", "0 same, 0 unclear, 0 REGRESSED, 3 improved"}},
        // +3% is under the default 5%, and over a threshold of 2%... only were the intervals apart; here they are.
        CompareCase{
            "Threshold", {{{8, low8}}}, {{{8, times(low8, 1.10)}}}, true, {"--threshold", "2"}, 1, {"REGRESSED"}},
        // Levels on either side: no verdict, with the reason.
        CompareCase{"BimodalBase",
                    {{{8, two_levels}}},
                    {{{8, times(low8, 3.3)}}},
                    true,
                    {},
                    0,
                    {"unclear", "8 B: unclear: base shows two levels, 0.205 us x2 and 0.660 us x3",
                     "0 same, 1 unclear, 0 REGRESSED, 0 improved of 1 sizes"}},
        CompareCase{"BimodalNew",
                    {{{8, low8}}},
                    {{{8, times(two_levels, 1.0)}}},
                    true,
                    {},
                    0,
                    {"new shows two levels", "1 unclear"}},
        // Levels at one size say the machine flipped during that sweep: with one sweep a side, a sweep wholly at one
        // level cannot be told from a change, so no size is judged, not even one that looks 60% slower.
        CompareCase{"LevelsAtOneSize",
                    {mixed_base},
                    {mixed_new},
                    true,
                    {},
                    0,
                    {"8 B: unclear: base shows two levels",
                     "1 KiB: unclear: one sweep a side, and base shows levels at 8 B: the machine flipped",
                     "2 unclear"}},
        // Several sweeps a side are judged on the spread between them, whatever levels each sweep shows.
        CompareCase{"LevelsWithFourSweeps",
                    {mixed_base, mixed_base, mixed_base, mixed_base},
                    {mixed_new, mixed_new, mixed_new, mixed_new},
                    true,
                    {},
                    1,
                    {"1 REGRESSED"}},
        // Too few runs to tell levels.
        CompareCase{
            "ThreeRuns", {{{8, {0.2, 0.21, 0.2}}}}, {{{8, {0.4, 0.41, 0.4}}}}, true, {}, 0, {"too few to tell levels"}},
        // The CSVs alone cannot show levels.
        CompareCase{"CsvOnly",
                    {one_level},
                    {doubled},
                    false,
                    {},
                    0,
                    {"(3 sizes): base's CSV says nothing of levels", "3 unclear"}},
        // A CSV that says how many levels each size shows is judged without its runs.
        CompareCase{"CsvWithLevels", {one_level}, {doubled}, false, {}, 1, {"3 REGRESSED"}, true},
        CompareCase{"CsvWithTwoLevels",
                    {{{8, two_levels}}},
                    {{{8, times(two_levels, 2.0)}}},
                    false,
                    {},
                    0,
                    {"base shows 2 levels", "1 unclear"},
                    true},
        // Several sweeps a side: judged on the spread between the sweeps, whatever each sweep's levels.
        CompareCase{"FourSweepsDoubled",
                    {one_level, one_level, {{8, times(low8, 1.02)}, {1024, mid1k}, {65536, big64k}}, one_level},
                    {doubled, doubled, doubled, doubled},
                    false,
                    {},
                    1,
                    {"3 REGRESSED", "4 and 4 sweeps", "95.0% coverage"}},
        // Sweeps a factor 2 apart on both sides: the interval reaches over both edges of the band, so no size is
        // "same" (it was, while overlapping the band was); with --fail-unclear that is an exit status of its own.
        CompareCase{"FourSweepsSpreadOverTheBand",
                    {one_level, one_level, doubled, doubled},
                    {one_level, doubled, one_level, doubled},
                    true,
                    {},
                    0,
                    {"unclear at 8 B, 1 KiB and 64 KiB (3 sizes): spans", "more sweeps a side needed",
                     "0 same, 3 unclear, 0 REGRESSED, 0 improved of 3 sizes"}},
        // Far outside the band and unclear at every size: one line above the table says so and points to ab,
        // and the verdicts stay unclear.
        CompareCase{"LargeChangeNobodyCouldJudge",
                    {flipping},
                    {times_all(flipping, 2.8)},
                    false,
                    {},
                    0,
                    {large_change + "2.80x the base one at 3 of 3 sizes, far outside the band of 5%, yet each of them "
                                    "is unclear; measure both sides interleaved with `latency-sweep ab` for a "
                                    "verdict.\n   size  ",
                     "0 same, 3 unclear, 0 REGRESSED, 0 improved of 3 sizes"},
                    true},
        CompareCase{"LargeImprovementNobodyCouldJudge",
                    {flipping},
                    {times_all(flipping, 0.5)},
                    false,
                    {},
                    0,
                    {large_change + "0.50x the base one at 3 of 3 sizes"},
                    true},
        // Within twice the band's width: no such line, however unclear.
        CompareCase{"SmallChangeUnclear",
                    {flipping},
                    {times_all(flipping, 1.08)},
                    false,
                    {},
                    0,
                    {"3 unclear"},
                    true,
                    {large_change}},
        // A large change the verdicts do say: no such line either.
        CompareCase{"LargeChangeJudged", {one_level}, {doubled}, true, {}, 1, {"3 REGRESSED"}, false, {large_change}},
        CompareCase{"FailUnclear",
                    {one_level, one_level, doubled, doubled},
                    {one_level, doubled, one_level, doubled},
                    true,
                    {"--fail-unclear"},
                    4,
                    {"3 unclear"}},
        CompareCase{
            "FailUnclearWithAVerdictEverywhere", {one_level}, {one_level}, true, {"--fail-unclear"}, 0, {"3 same"}},
        // Fewer than four a side cannot reach 95%.
        CompareCase{"ThreeSweepsEach",
                    {one_level, one_level, one_level},
                    {doubled, doubled, doubled},
                    true,
                    {},
                    0,
                    {"(3 sizes): 3 and 3 sweeps reach 90.0% coverage, below 95.0%; 4 a side reach it", "3 unclear"}}),
    [](const auto &info) { return info.param.name; });

TEST(CompareOptions, BaseAndNewGivenBothWaysIsRefused)
{
    const sweep::test::ScratchDir dir("compare-both-ways");
    const auto a = write_sweep(dir, "a", one_level).string();
    const sweep::test::Finished result = run_tool({"compare", a, a, "--base", a, "--new", a});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("not both"), std::string::npos) << result.stderr_text;
}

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
    const sweep::test::ScratchDir dir("compare-bad-" + c.name);
    write_file(dir / "base.csv", c.base_text);
    write_file(dir / "new.csv", header + row(8, 1.0, 0.9, 1.1));
    const std::string base = (dir / "base.csv").string();
    const sweep::test::Finished result = run_tool({"compare", base, (dir / "new.csv").string()});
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
    const sweep::test::ScratchDir dir("compare-missing");
    write_file(dir / "new.csv", header + row(8, 1.0, 0.9, 1.1));
    const sweep::test::Finished result =
        run_tool({"compare", (dir / "nothing.csv").string(), (dir / "new.csv").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("nothing.csv: cannot open the file"), std::string::npos) << result.stderr_text;
}

}  // namespace
