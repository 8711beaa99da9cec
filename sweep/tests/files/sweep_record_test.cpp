// A sweep's files read back on their own: the CSV rows the sweep writes give back each size's label, size and
// summary, the JSON gives back every run for a resume, and what no sweep writes is refused with where it is.
#include "files/json_file.hpp"
#include "files/sweep_record.hpp"
#include "stats/record_figures.hpp"

#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using sweep::test::write_file;

// A run that succeeded, since the status keeps its default. The times follow from the number, so a
// test can tell which run came back: run 2 starts at 1.0 s and at 07:12:02. The number must be a
// single digit, or the seconds in the text get a third digit.
sweep::RunRecord run(int index, double latency_us)
{
    sweep::RunRecord record;
    record.index = index;
    record.loop = 1000;
    record.started_s = 0.5 * index;
    record.started_utc = fmt::format("2026-12-22T07:12:0{}.000Z", index);
    record.result.latency_us = latency_us;
    return record;
}

// A run of a sweep that timed each round trip (run --tails).
sweep::RunRecord timed_run(int index, double latency_us, double median_us, double slowest_us)
{
    sweep::RunRecord record = run(index, latency_us);
    // Six figures from the median up to the slowest, over 1000 round trips. The readers refuse
    // percentiles that fall, so median_us + 0.2 must not exceed 10 and slowest_us must not be
    // below it. For 0.25 and 20 they are 0.25, 0.35, 0.45, 10, 20, 20.
    record.result.tails =
        sweep::RoundTripTails{1000, {median_us, median_us + 0.1, median_us + 0.2, 10.0, slowest_us, slowest_us}};
    return record;
}

// The zero latency is no figure: the status keeps this run out of the summary. The reason and the
// command are set so that the JSON test can check that both survive.
sweep::RunRecord failed_run(int index)
{
    sweep::RunRecord record = run(index, 0.0);
    record.result.status = sweep::JobStatus::exit_nonzero;
    record.result.reason = "exited with status 1";
    record.result.command = "mpiexec -n 2 latency 1000 8";
    return record;
}

// A size as the sweep would record it. With fewer runs than repeats it stands for a size that was
// interrupted. The runs are kept in the order given, which lets a test hand them over unsorted.
sweep::SizeRecord size_record(const std::string &label, std::int64_t size, const std::vector<sweep::RunRecord> &runs,
                              int repeats)
{
    sweep::SizeRecord record;
    record.label = label;
    record.size = size;
    record.loop = 1000;
    record.skip = 10;
    record.repeats = repeats;
    record.runs = runs;
    // Last, because the summary is worked out from the runs set above.
    sweep::summarize_runs(record);
    return record;
}

// The records become the rows of one file, in this order.
struct CsvCase {
    std::string name;
    std::vector<sweep::SizeRecord> records;
};

void PrintTo(const CsvCase &c, std::ostream *os)
{
    *os << c.name;
}

class SweepCsvReadBackTest : public testing::TestWithParam<CsvCase> {};

// What `run` writes, row by row, is what `plot` and `compare` read: every size with a figure, its summary to the
// six decimals of the file; a size whose runs all failed has no figures and is left out.
TEST_P(SweepCsvReadBackTest, GivesBackEachSizeWithFigures)
{
    const sweep::test::ScratchDir dir("sweep-csv");
    std::vector<std::vector<std::string>> rows;
    for (const sweep::SizeRecord &record : GetParam().records) {
        rows.push_back(sweep::to_csv_row(record));
    }
    write_file(dir / "s.csv", sweep::csv_text(sweep::sweep_csv_header(), rows));

    const std::vector<sweep::SavedSize> saved = sweep::read_sweep_csv((dir / "s.csv").string());
    // Counts the sizes read back, while i counts the rows written. The two part after a size whose
    // runs all failed.
    std::size_t k = 0;
    for (std::size_t i = 0; i < GetParam().records.size(); ++i) {
        const sweep::SizeRecord &record = GetParam().records[i];
        if (record.summary.count == 0) {
            continue;
        }
        // Stops before saved is indexed past its end, should the reader have dropped a size that
        // has figures.
        ASSERT_LT(k, saved.size());
        const sweep::SavedSize &size = saved[k++];
        EXPECT_EQ(size.label, record.label);
        EXPECT_EQ(size.size, record.size);
        EXPECT_EQ(size.line, i + 2);
        EXPECT_EQ(size.summary.count, record.summary.count);
        // Rounding to six decimals moves a figure by at most 0.0000005, which is within this
        // tolerance.
        EXPECT_NEAR(size.summary.min, record.summary.min, 1e-6);
        EXPECT_NEAR(size.summary.median, record.summary.median, 1e-6);
        EXPECT_NEAR(size.summary.max, record.summary.max, 1e-6);
        EXPECT_NEAR(size.summary.ci_low, record.summary.ci_low, 1e-6);
        EXPECT_NEAR(size.summary.ci_high, record.summary.ci_high, 1e-6);
        EXPECT_NEAR(size.summary.ci_coverage, record.summary.ci_coverage, 1e-6);
    }
    // Nothing more came back than was expected, so a size without figures did not slip in.
    EXPECT_EQ(k, saved.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SweepCsvReadBackTest,
    testing::Values(CsvCase{"FiveRuns",
                            {size_record("MPICH", 8,
                                         {run(1, 0.21), run(2, 0.2), run(3, 0.22), run(4, 0.64), run(5, 0.2)}, 5)}},
                    CsvCase{"LabelWithCommaAndQuote",
                            {size_record("MPICH, \"cores\" 8 and 9", 0, {run(1, 0.3), run(2, 0.31), run(3, 0.29)}, 3),
                             size_record("MPICH, \"cores\" 8 and 9", 4194304, {run(1, 270.5), run(2, 268.25)}, 3)}},
                    CsvCase{"AllRunsFailedInTheMiddle",
                            {size_record("x", 8, {run(1, 0.2)}, 1), size_record("x", 16, {failed_run(1)}, 1),
                             size_record("x", 32, {run(1, 0.25)}, 1)}},
                    CsvCase{"PartialSize", {size_record("x", 1024, {run(1, 0.7), failed_run(2)}, 5)}}),
    [](const auto &info) { return info.param.name; });

struct CsvRefusalCase {
    std::string name;
    std::string row;  // one data row after the rows of 8 B and 16 B
    // Always 4 in the table: the header, the two good rows, then the bad one.
    std::size_t line;
};

void PrintTo(const CsvRefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SweepCsvRefusalTest : public testing::TestWithParam<CsvRefusalCase> {};

TEST_P(SweepCsvRefusalTest, NamesTheLine)
{
    const sweep::test::ScratchDir dir("sweep-csv-refusal");
    const std::vector<std::string> good8 = sweep::to_csv_row(size_record("x", 8, {run(1, 0.2)}, 1));
    const std::vector<std::string> good16 = sweep::to_csv_row(size_record("x", 16, {run(1, 0.2)}, 1));
    // The bad row is added as plain text, since to_csv_row writes only what a record can hold.
    write_file(dir / "s.csv", sweep::csv_text(sweep::sweep_csv_header(), {good8, good16}) + GetParam().row + "\n");
    try {
        sweep::read_sweep_csv((dir / "s.csv").string());
        // Reached only if nothing was thrown. An exception of another type is not caught below,
        // and gtest reports it as a failure too.
        FAIL() << "read without complaint";
    } catch (const sweep::InputError &error) {
        EXPECT_EQ(error.line(), GetParam().line) << error.what();
    }
}

// The columns: label, size_bytes, runs, failures, loop, skip, min, median, max, ci_low, ci_high, ci_coverage,
// bandwidth, repeats, levels, level_us, level_shares.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepCsvRefusalTest,
    testing::Values(CsvRefusalCase{"SizeTwice", "x,8,1,0,1000,10,0.2,0.2,0.2,0.2,0.2,0.5,40,1,,,", 4},
                    CsvRefusalCase{"SizeBeyondTheLargest", "x,99999999,1,0,1000,10,0.2,0.2,0.2,0.2,0.2,0.5,40,1,,,", 4},
                    CsvRefusalCase{"NegativeSize", "x,-8,1,0,1000,10,0.2,0.2,0.2,0.2,0.2,0.5,40,1,,,", 4},
                    CsvRefusalCase{"NegativeFigure", "x,32,1,0,1000,10,-0.2,0.2,0.2,0.2,0.2,0.5,40,1,,,", 4},
                    CsvRefusalCase{"FigureNotANumber", "x,32,1,0,1000,10,0.2,fast,0.2,0.2,0.2,0.5,40,1,,,", 4},
                    CsvRefusalCase{"MedianAboveMax", "x,32,3,0,1000,10,0.2,0.5,0.3,0.2,0.5,0.5,40,3,,,", 4},
                    CsvRefusalCase{"IntervalWithoutTheMedian", "x,32,3,0,1000,10,0.2,0.25,0.3,0.26,0.3,0.75,40,3,,,",
                                   4},
                    CsvRefusalCase{"CoverageAboveOne", "x,32,3,0,1000,10,0.2,0.25,0.3,0.2,0.3,1.5,40,3,,,", 4}),
    [](const auto &info) { return info.param.name; });

// The parts of a sweep's JSON that these tests need: the tool, the sizes and repeats asked for,
// and the sizes measured. The sizes asked for and the items are given apart, so that a document
// can lack a size or hold one that was not asked for.
nlohmann::json sweep_document(const std::vector<std::int64_t> &sizes, int repeats, const nlohmann::json &items)
{
    return {{"tool", "latency-sweep"}, {"options", {{"sizes", sizes}, {"repeats", repeats}}}, {"sizes", items}};
}

// An interrupted sweep's JSON gives back, per size of its options, the runs it has (failed ones included, in
// their numbers' order) and the loop they ran with, so that the resumed sweep measures only what is missing.
TEST(SweepJsonReadBack, GivesBackEveryRunOfEverySize)
{
    const sweep::test::ScratchDir dir("sweep-json");
    // Run 2 comes before run 1 on purpose: the reader has to put them in order.
    const sweep::SizeRecord eight = size_record("x", 8, {run(2, 0.25), failed_run(1), run(3, 0.75)}, 3);
    const sweep::SizeRecord kib = size_record("x", 1024, {run(1, 0.5)}, 3);
    const std::string path = (dir / "s.json").string();
    // 1024 B is written before 8 B, and 16 B has no item at all, as if the sweep had stopped
    // before it. The lists read back follow the sizes in the options instead, so index 0 is 8 B, 1
    // is 16 B and 2 is 1024 B.
    write_file(path, sweep_document({8, 16, 1024}, 3, {sweep::to_json(kib), sweep::to_json(eight)}).dump());

    const sweep::ResumedSweep saved = sweep::read_resumable_sweep(path);
    EXPECT_EQ(saved.sizes, (std::vector<std::int64_t>{8, 16, 1024}));
    EXPECT_EQ(saved.repeats, 3);
    // The 0 stands for 16 B, which has no run to take a loop from.
    EXPECT_EQ(saved.loops, (std::vector<std::int64_t>{1000, 0, 1000}));
    ASSERT_EQ(saved.runs.size(), 3u);
    ASSERT_EQ(saved.runs[0].size(), 3u);
    // The failed run was second in the file and comes first here, by its number.
    EXPECT_EQ(saved.runs[0][0].index, 1);
    EXPECT_FALSE(saved.runs[0][0].result.ok());
    EXPECT_EQ(saved.runs[0][0].result.reason, "exited with status 1");
    EXPECT_EQ(saved.runs[0][0].result.command, "mpiexec -n 2 latency 1000 8");
    EXPECT_EQ(saved.runs[0][1].index, 2);
    EXPECT_TRUE(saved.runs[0][1].result.ok());
    EXPECT_DOUBLE_EQ(saved.runs[0][1].result.latency_us, 0.25);
    EXPECT_EQ(saved.runs[0][1].started_utc, "2026-12-22T07:12:02.000Z");
    // Run 2 started at 0.5 * 2 = 1.0 s.
    EXPECT_DOUBLE_EQ(saved.runs[0][1].started_s, 1.0);
    EXPECT_EQ(saved.runs[0][1].loop, 1000);
    EXPECT_DOUBLE_EQ(saved.runs[0][2].result.latency_us, 0.75);
    // A size without runs still has its place, so that runs, loops and sizes share one index.
    EXPECT_TRUE(saved.runs[1].empty());
    ASSERT_EQ(saved.runs[2].size(), 1u);
    EXPECT_DOUBLE_EQ(saved.runs[2][0].result.latency_us, 0.5);
}

struct JsonRefusalCase {
    std::string name;
    // The whole file, written as it stands.
    nlohmann::json document;
};

void PrintTo(const JsonRefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SweepJsonRefusalTest : public testing::TestWithParam<JsonRefusalCase> {};

TEST_P(SweepJsonRefusalTest, IsRefusedNamingTheFile)
{
    const sweep::test::ScratchDir dir("sweep-json-refusal");
    const std::string path = (dir / "s.json").string();
    write_file(path, GetParam().document.dump());
    try {
        sweep::read_resumable_sweep(path);
        FAIL() << "read without complaint";
    } catch (const sweep::InputError &error) {
        // Only the file is checked here, not a line as for the CSV.
        EXPECT_EQ(error.file(), path);
    }
}

// An item with 3 repeats, the same as the documents below that hold items, so the two never
// disagree on that.
nlohmann::json with_runs(std::int64_t size, const std::vector<sweep::RunRecord> &runs)
{
    return sweep::to_json(size_record("x", size, runs, 3));
}

// The run numbers must go up from 1 without a gap or a repeat: 1 and 3 are refused for the missing
// 2, 1 and 1 for the repeat. A size that stops early is fine, as the 1024 B with one run of 3 in
// the test above. SizeTwice gives its two items different runs, 1 and 2, so the repeated run
// number is not what gets it refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepJsonRefusalTest,
    testing::Values(JsonRefusalCase{"AnotherTool",
                                    {{"tool", "other"}, {"options", {{"sizes", {8}}, {"repeats", 3}}}, {"sizes", {}}}},
                    JsonRefusalCase{"NoOptions", {{"tool", "latency-sweep"}, {"sizes", nlohmann::json::array()}}},
                    JsonRefusalCase{"NoRepeats", sweep_document({8}, 0, nlohmann::json::array())},
                    JsonRefusalCase{"SizeListedTwice", sweep_document({8, 8}, 3, nlohmann::json::array())},
                    JsonRefusalCase{"SizeNotInTheOptions", sweep_document({8}, 3, {with_runs(16, {run(1, 0.2)})})},
                    JsonRefusalCase{"SizeTwice",
                                    sweep_document({8}, 3, {with_runs(8, {run(1, 0.2)}), with_runs(8, {run(2, 0.2)})})},
                    JsonRefusalCase{"RunBeyondTheRepeats",
                                    sweep_document({8}, 3, {with_runs(8, {run(1, 0.2), run(4, 0.2)})})},
                    JsonRefusalCase{"RunTwice", sweep_document({8}, 3, {with_runs(8, {run(1, 0.2), run(1, 0.3)})})},
                    JsonRefusalCase{"RunMissing", sweep_document({8}, 3, {with_runs(8, {run(1, 0.2), run(3, 0.3)})})},
                    JsonRefusalCase{"NegativeFigure", sweep_document({8}, 3, {with_runs(8, {run(1, -0.2)})})}),
    [](const auto &info) { return info.param.name; });

// A sweep of run --tails: each size's tails (the round trips of its runs, each percentile the median of the runs')
// come back from the CSV and from the JSON, every run's own with it; a size without them has none.
TEST(SweepTailsReadBack, TheCsvAndTheJsonGiveBackEachSizesTails)
{
    const sweep::test::ScratchDir dir("sweep-tails");
    // Three runs with tails around a failed one that has none, so the failed run must add nothing
    // to the count or to the medians.
    const sweep::SizeRecord eight = size_record(
        "x", 8,
        {timed_run(1, 0.3, 0.25, 20.0), timed_run(2, 0.31, 0.27, 22.0), failed_run(3), timed_run(4, 0.29, 0.26, 40.0)},
        4);
    const sweep::SizeRecord untimed = size_record("x", 16, {run(1, 0.3)}, 1);
    const std::optional<sweep::RoundTripTails> expected = eight.tails();
    ASSERT_TRUE(expected);
    // 3 timed runs of 1000 round trips each.
    EXPECT_EQ(expected->count, 3000);
    // The median of 0.25, 0.27 and 0.26. For the slowest below it is that of 20, 22 and 40, so the
    // one slow run does not set the figure.
    EXPECT_DOUBLE_EQ(expected->one_way_us[0], 0.26);
    EXPECT_DOUBLE_EQ(expected->one_way_us[5], 22.0);
    EXPECT_FALSE(untimed.tails());

    const std::string csv = (dir / "s.csv").string();
    // The header and both rows take the same flag, so that their columns agree, even for the size
    // that has no tails to write.
    write_file(csv, sweep::csv_text(sweep::sweep_csv_header(true),
                                    {sweep::to_csv_row(eight, true), sweep::to_csv_row(untimed, true)}));
    const std::vector<sweep::SavedSize> rows = sweep::read_sweep_csv(csv);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows[0].tails);
    EXPECT_EQ(rows[0].tails->count, expected->count);
    for (std::size_t i = 0; i < sweep::RoundTripTails::points; ++i) {
        // Half a thousandth is the most that rounding to three decimals can move a figure.
        EXPECT_NEAR(rows[0].tails->one_way_us[i], expected->one_way_us[i], 0.0005) << sweep::tail_keys()[i];
    }
    EXPECT_FALSE(rows[1].tails);

    const std::string json = (dir / "s.json").string();
    const nlohmann::json item = sweep::to_json(eight);
    EXPECT_EQ(item["percentiles_us"].size(), sweep::RoundTripTails::points);
    // Each run has the same figure for 99.99 and for the slowest, so this is 22 as well.
    EXPECT_DOUBLE_EQ(item["percentiles_us"]["99.99"].get<double>(), 22.0);
    write_file(json, sweep_document({8, 16}, 4, {item, sweep::to_json(untimed)}).dump());
    const std::vector<sweep::SweepJsonSize> sizes = sweep::read_sweep_json_sizes(sweep::read_json(json), json);
    ASSERT_EQ(sizes.size(), 2u);
    // Compared exactly, unlike the CSV: the JSON text gives each double back as it was.
    EXPECT_EQ(sizes[0].tails, expected);
    ASSERT_EQ(sizes[0].runs.size(), 4u);
    EXPECT_EQ(sizes[0].runs[0].result.tails, eight.runs[0].result.tails);
    // Index 2 is run 3, the failed one.
    EXPECT_FALSE(sizes[0].runs[2].result.tails);
    EXPECT_FALSE(sizes[1].tails);
}

struct TailsRefusalCase {
    std::string name;
    // Changes a sound item in place, so each case states only what it breaks.
    std::function<void(nlohmann::json &)> spoil;  // of a size's JSON item
};

void PrintTo(const TailsRefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SweepTailsRefusalTest : public testing::TestWithParam<TailsRefusalCase> {};

TEST_P(SweepTailsRefusalTest, IsRefusedNamingTheSize)
{
    const sweep::test::ScratchDir dir("sweep-tails-refusal");
    // Sound until spoil changes it: one run, whose tails are also those of the size.
    nlohmann::json item = sweep::to_json(size_record("x", 8, {timed_run(1, 0.3, 0.25, 20.0)}, 1));
    GetParam().spoil(item);
    const std::string path = (dir / "s.json").string();
    write_file(path, sweep_document({8}, 1, nlohmann::json::array({item})).dump());
    try {
        sweep::read_sweep_json_sizes(sweep::read_json(path), path);
        FAIL() << "read without complaint";
    } catch (const sweep::InputError &error) {
        // The message must give the place in the list and the size, also when the bad figure
        // belongs to one of its runs.
        EXPECT_NE(std::string(error.what()).find("sizes[0] (8 B)"), std::string::npos) << error.what();
    }
}

// Falling sets the slowest to 1, below the 20 at 99.99. The last case leaves the size's own tails
// sound and breaks only those of its run, so the reader has to check each level by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, SweepTailsRefusalTest,
    testing::Values(TailsRefusalCase{"KeyMissing", [](auto &item) { item["percentiles_us"].erase("99.9"); }},
                    TailsRefusalCase{"NotAnObject", [](auto &item) { item["percentiles_us"] = 5; }},
                    TailsRefusalCase{"NegativeFigure", [](auto &item) { item["percentiles_us"]["50"] = -1.0; }},
                    TailsRefusalCase{"Falling", [](auto &item) { item["percentiles_us"]["max"] = 1.0; }},
                    TailsRefusalCase{"NoCount", [](auto &item) { item.erase("round_trips"); }},
                    TailsRefusalCase{"RunsFigureNotANumber",
                                     [](auto &item) { item["runs"][0]["percentiles_us"]["90"] = "fast"; }}),
    [](const auto &info) { return info.param.name; });

// A CSV's tails columns with a figure that is not one, or percentiles that fall, are refused with the line.
TEST(SweepTailsReadBack, TheCsvRefusesUnsoundTails)
{
    const sweep::test::ScratchDir dir("sweep-tails-csv");
    // The sound row that each turn copies.
    std::vector<std::string> row = sweep::to_csv_row(size_record("x", 8, {timed_run(1, 0.3, 0.25, 20.0)}, 1), true);
    // In turn: a 99.9 below the 0.25 of the median, so the percentiles fall; a negative figure; a
    // count of zero; and text that is no number.
    for (const auto &[column, value] : std::vector<std::pair<std::string, std::string>>{
             {"p99.9_us", "0.1"}, {"p50_us", "-1"}, {"round_trips", "0"}, {"pmax_us", "x"}}) {
        // A fresh copy each time, so that the cell spoiled in one turn is sound again in the next.
        std::vector<std::string> bad = row;
        const auto &header = sweep::sweep_csv_header(true);
        // The cell is found by its column's name, so the order of the columns may change. The name
        // must be one the header has, or the index lies past the end of the row.
        bad[static_cast<std::size_t>(std::find(header.begin(), header.end(), column) - header.begin())] = value;
        const std::string path = (dir / "s.csv").string();
        write_file(path, sweep::csv_text(header, {bad}));
        try {
            sweep::read_sweep_csv(path);
            // Unlike FAIL, this does not leave the test, so the columns after it are still tried.
            ADD_FAILURE() << column << " " << value << " read without complaint";
        } catch (const sweep::InputError &error) {
            // The only data row, right below the header.
            EXPECT_EQ(error.line(), 2u) << error.what();
        }
    }
}

}  // namespace
