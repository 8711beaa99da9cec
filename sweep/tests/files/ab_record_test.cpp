// An `ab` file read back on its own, as `plot` draws it: from the CSV the comparison is made again from the runs,
// pass by pass, and comes out as the one the pairs give; from the JSON it is read as written. Which files are
// `ab`'s, and the rows no `ab` writes.
#include "files/ab_record.hpp"

#include "files/csv.hpp"
#include "files/sweep_record.hpp"
#include "stats/paired.hpp"
#include "stats/record_figures.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using sweep::test::write_file;

// Builds `ab` records in memory, writes them to a scratch directory as CSV or JSON, and checks
// what read_ab_file makes of them. ab_run makes a single run, ab_size arranges runs into passes
// and pairs and has summarize work out the comparison, and expect_same holds the comparison read
// back against the expected one. The later suites need no records: they write short texts to check
// how a file's kind is told and which line a refused row is blamed on. Each test has a scratch
// directory of its own, so no state passes between them.
sweep::AbRun ab_run(int side, int pass, int position, double latency_us)
{
    sweep::AbRun run;
    run.side = side;
    run.pass = pass;
    run.position = position;
    run.loop = 2000;
    run.started_utc = "2026-12-22T08:34:00.000Z";
    run.started_s = pass;
    run.result.latency_us = latency_us;
    // The exact comparison is sound because the callers pass the literal 0.0 and not a computed
    // figure. Such a run also gets a status and a reason, so that it looks like a failed job and
    // not like a very fast one.
    if (latency_us == 0.0) {
        run.result.status = sweep::JobStatus::exit_nonzero;
        run.result.reason = "exited with status 1";
    }
    return run;
}

// A size measured over `base.size()` passes, the base first in odd passes; a figure of 0 is a failed run, which
// leaves its pass out of the pairs.
sweep::AbSizeRecord ab_size(std::int64_t size, const std::vector<double> &base, const std::vector<double> &now,
                            double threshold)
{
    sweep::AbSizeRecord record;
    record.size = size;
    record.loop = 2000;
    record.skip = 100;
    record.threshold = threshold;
    // `now` is indexed by the length of `base`, so a case has to give both lists the same length.
    for (std::size_t p = 0; p < base.size(); ++p) {
        // Passes count from 1. In pass 1 the base has position 1 and the new side 2; in pass 2 it
        // is the other way round.
        const int pass = static_cast<int>(p) + 1;
        const bool base_first = pass % 2 == 1;
        // The base is stored first in every pass, whoever ran first, so the time order within a
        // pass is in `position` and not in the order of the list.
        record.runs.push_back(ab_run(sweep::base_side, pass, base_first ? 1 : 2, base[p]));
        record.runs.push_back(ab_run(sweep::new_side, pass, base_first ? 2 : 1, now[p]));
        // A pass counts only if both of its runs worked, since half a pair compares nothing. With
        // 7 passes, a failed base in pass 2 and a failed new run in pass 4, 5 pairs remain.
        if (base[p] > 0.0 && now[p] > 0.0) {
            record.pairs.push_back({base[p], now[p]});
        } else {
            // Counts passes left out. In the cases here no pass fails on both sides, so this is
            // also the number of failed runs.
            ++record.failures;
        }
    }
    // Comes last because the comparison is worked out from the pairs and the threshold set above.
    sweep::summarize(record);
    return record;
}

// The number of pairs and the verdict must match exactly; the computed figures get a tolerance far
// below the six decimals of the CSV, which leaves room for floating-point noise and not for a lost
// digit.
void expect_same(const sweep::PairedComparison &read, const sweep::PairedComparison &want)
{
    EXPECT_EQ(read.pairs, want.pairs);
    EXPECT_NEAR(read.ratio, want.ratio, 1e-9);
    EXPECT_NEAR(read.ratio_low, want.ratio_low, 1e-9);
    EXPECT_NEAR(read.ratio_high, want.ratio_high, 1e-9);
    EXPECT_NEAR(read.difference, want.difference, 1e-9);
    EXPECT_NEAR(read.difference_low, want.difference_low, 1e-9);
    EXPECT_NEAR(read.difference_high, want.difference_high, 1e-9);
    EXPECT_NEAR(read.coverage, want.coverage, 1e-9);
    EXPECT_EQ(read.verdict, want.verdict);
}

struct ReadBackCase {
    std::string name;
    // Must not be empty, and every size needs the same threshold: a file read back has a single
    // one, and the tests compare it with that of the first size.
    std::vector<sweep::AbSizeRecord> sizes;
};

void PrintTo(const ReadBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbReadBackTest : public testing::TestWithParam<ReadBackCase> {};

TEST_P(AbReadBackTest, CsvGivesTheComparisonOfItsPairs)
{
    const sweep::test::ScratchDir dir("ab-csv");
    std::vector<std::vector<std::string>> rows;
    for (const sweep::AbSizeRecord &size : GetParam().sizes) {
        // The rows of all sizes go into one table, so the reader has to separate the sizes again
        // and keep their order, which the loop below checks index by index.
        const auto more = sweep::to_csv_rows(size);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    const std::string path = (dir / "ab.csv").string();
    write_file(path, sweep::csv_text(sweep::ab_csv_header(), rows));
    // Checked first, so that a file not recognized as `ab`'s is reported as that and not as a
    // reading error.
    ASSERT_TRUE(sweep::is_ab_file(path));

    const sweep::SavedAb saved = sweep::read_ab_file(path);
    EXPECT_DOUBLE_EQ(saved.threshold, GetParam().sizes.front().threshold);
    // An assertion, because the loop indexes the expected sizes by the number of sizes read.
    ASSERT_EQ(saved.sizes.size(), GetParam().sizes.size());
    for (std::size_t i = 0; i < saved.sizes.size(); ++i) {
        const sweep::AbSizeRecord &want = GetParam().sizes[i];
        EXPECT_EQ(saved.sizes[i].size, want.size);
        // The figures go through the file's six decimals, which the figures here fit in.
        expect_same(saved.sizes[i].comparison, sweep::compare_pairs(want.pairs, want.threshold));
        // The same figures by another route: above they are computed afresh from the pairs, here
        // they are what summarize stored in the record. Together the two checks tie reader,
        // comparison and record to one result.
        expect_same(saved.sizes[i].comparison, want.comparison);
    }
}

TEST_P(AbReadBackTest, JsonGivesTheComparisonAsWritten)
{
    const sweep::test::ScratchDir dir("ab-json");
    nlohmann::json items = nlohmann::json::array();
    for (const sweep::AbSizeRecord &size : GetParam().sizes) {
        items.push_back(sweep::to_json(size));
    }
    const std::string path = (dir / "ab.json").string();
    // Assembled by hand with the few keys this test needs. The threshold sits once under
    // "options", whereas the CSV repeats it in each row.
    write_file(path, nlohmann::json{{"tool", "latency-sweep"},
                                    {"verb", "ab"},
                                    {"options", {{"threshold", GetParam().sizes.front().threshold}}},
                                    {"sizes", items}}
                         .dump(2));
    ASSERT_TRUE(sweep::is_ab_file(path));

    const sweep::SavedAb saved = sweep::read_ab_file(path);
    EXPECT_DOUBLE_EQ(saved.threshold, GetParam().sizes.front().threshold);
    ASSERT_EQ(saved.sizes.size(), GetParam().sizes.size());
    for (std::size_t i = 0; i < saved.sizes.size(); ++i) {
        EXPECT_EQ(saved.sizes[i].size, GetParam().sizes[i].size);
        // Compared with the stored comparison alone, since the JSON carries the finished figures
        // and nothing has to be worked out again.
        expect_same(saved.sizes[i].comparison, GetParam().sizes[i].comparison);
    }
}

// Passes 3 and 6 are about three times as slow as the rest, a swing much larger than the change
// between the sides.
const std::vector<double> base9 = {0.2, 0.21, 0.65, 0.2, 0.22, 0.64, 0.2, 0.21, 0.2};
// Each value is its partner in base9 plus 0.15, slow passes included. The difference is therefore
// the same in all nine pairs, while the ratio goes from 0.35 / 0.2 = 1.75 down to 0.8 / 0.65 =
// 1.23.
const std::vector<double> slower9 = {0.35, 0.36, 0.8, 0.35, 0.37, 0.79, 0.35, 0.36, 0.35};

// The first case compares equal lists, for a ratio of 1 and a difference of 0. The third gives its
// sizes nine and six passes, so the reader cannot assume one count for the whole file. The last
// has just two pairs, and even so thin a comparison must survive the round trip.
INSTANTIATE_TEST_SUITE_P(Table, AbReadBackTest,
                         testing::Values(ReadBackCase{"OneBinaryAgainstItself", {ab_size(8, base9, base9, 0.05)}},
                                         ReadBackCase{"NewSlower", {ab_size(8, base9, slower9, 0.05)}},
                                         ReadBackCase{"TwoSizesAndAThreshold",
                                                      {ab_size(8, base9, slower9, 0.1),
                                                       ab_size(1024, {0.7, 0.71, 0.69, 0.7, 0.72, 0.7},
                                                               {0.7, 0.7, 0.71, 0.69, 0.7, 0.72}, 0.1)}},
                                         ReadBackCase{"AFailedRunLeavesItsPassOut",
                                                      {ab_size(8, {0.2, 0.0, 0.21, 0.2, 0.22, 0.2, 0.21},
                                                               {0.3, 0.31, 0.3, 0.0, 0.3, 0.32, 0.3}, 0.05)}},
                                         ReadBackCase{"TooFewPairs", {ab_size(8, {0.2, 0.21}, {0.3, 0.31}, 0.05)}}),
                         [](const auto &info) { return info.param.name; });

struct KindCase {
    std::string name;
    // The whole content of the file, not just its first line.
    std::string text;
    bool is_ab;
};

void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbFileKindTest : public testing::TestWithParam<KindCase> {};

// `plot` tells an `ab` file from a sweep's by its first line alone, or by the JSON's verb.
TEST_P(AbFileKindTest, ToldByItsHeaderOrVerb)
{
    const sweep::test::ScratchDir dir("ab-kind");
    // The name has no extension, so the kind has to be told from the content.
    write_file(dir / "f", GetParam().text);
    EXPECT_EQ(sweep::is_ab_file((dir / "f").string()), GetParam().is_ab);
}

// The CSV cases consist of a header without rows, which must be enough. The broken JSON does
// contain the `ab` verb but lacks its closing brace: it has to parse before its verb counts. That
// file and the empty one must give false, not an exception.
INSTANTIATE_TEST_SUITE_P(
    Table, AbFileKindTest,
    testing::Values(KindCase{"AbCsv", sweep::csv_text(sweep::ab_csv_header(), {}), true},
                    KindCase{"AbCsvWithWindowsLineEnds", fmt::format("{}\r\n", fmt::join(sweep::ab_csv_header(), ",")),
                             true},
                    KindCase{"SweepCsv", sweep::csv_text(sweep::sweep_csv_header(), {}), false},
                    KindCase{"AbJson", R"({"tool": "latency-sweep", "verb": "ab", "sizes": []})", true},
                    KindCase{"RunJson", R"({"tool": "latency-sweep", "verb": "run", "sizes": []})", false},
                    KindCase{"BrokenJson", "{\"verb\": \"ab\"", false}, KindCase{"Empty", "", false}),
    [](const auto &info) { return info.param.name; });

struct RefusalCase {
    std::string name;
    std::string row;  // after the header
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbCsvRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(AbCsvRefusalTest, NamesTheLine)
{
    const sweep::test::ScratchDir dir("ab-refusal");
    const std::string good = "8,1,base,1,2000,100,2026-12-22T08:34:00.000Z,1.000,0.200000,,0.050000\n";
    write_file(dir / "ab.csv", sweep::csv_text(sweep::ab_csv_header(), {}) + good + GetParam().row + "\n");
    try {
        // The result is dropped because the call is expected to throw. An exception of another
        // type is not caught below and fails the test as well.
        sweep::read_ab_file((dir / "ab.csv").string());
        FAIL() << "read without complaint";
    } catch (const sweep::InputError &error) {
        // The line is counted in the file, header included, so a user can go straight to it in an
        // editor.
        EXPECT_EQ(error.line(), 3u) << error.what();
    }
}

// Each row would complete the pair begun by the good row, being pass 1 at position 2, but for one
// bad field. ZeroLatency is the subtle one: 0 parses as a number and still has to be refused,
// since a ratio cannot be formed with it.
INSTANTIATE_TEST_SUITE_P(
    Table, AbCsvRefusalTest,
    testing::Values(RefusalCase{"NoSuchSide", "8,1,old,2,2000,100,2026-12-22T08:34:00.000Z,1.000,0.300000,,0.050000"},
                    RefusalCase{"ZeroLatency", "8,1,new,2,2000,100,2026-12-22T08:34:00.000Z,1.000,0,,0.050000"},
                    RefusalCase{"LatencyNotANumber",
                                "8,1,new,2,2000,100,2026-12-22T08:34:00.000Z,1.000,fast,,0.050000"},
                    RefusalCase{"PassNotANumber", "8,x,new,2,2000,100,2026-12-22T08:34:00.000Z,1.000,0.3,,0.050000"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
