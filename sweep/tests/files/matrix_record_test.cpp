// A matrix's CSV read back on its own: the rows a matrix writes, in the order its rounds wrote them, give back each
// pair with its runs in their numbers' order and the settings they ran with; what no matrix writes is refused with
// its line.
#include "files/matrix_record.hpp"

#include "files/csv.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::test::write_file;

sweep::PairRecord pair(const std::string &a, const std::string &b, std::int64_t size,
                       const std::vector<double> &figures, std::int64_t loop = 1000, std::int64_t skip = 10)
{
    sweep::PairRecord record{a, b, size, {}};
    for (double figure : figures) {
        sweep::PairRun run;
        run.loop = loop;
        run.latency_us = figure;
        run.skip = skip;
        record.runs.push_back(run);
    }
    return record;
}

// Which run of which pair each row holds, in the file's order.
struct Row {
    std::size_t pair;
    std::size_t run;
};

struct ReadBackCase {
    std::string name;
    std::vector<sweep::PairRecord> pairs;
    std::vector<Row> rows;
};

void PrintTo(const ReadBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixCsvReadBackTest : public testing::TestWithParam<ReadBackCase> {};

TEST_P(MatrixCsvReadBackTest, GivesBackEachPairAndItsRuns)
{
    const sweep::test::ScratchDir dir("matrix-csv");
    std::vector<std::vector<std::string>> rows;
    for (const Row &row : GetParam().rows) {
        rows.push_back(sweep::to_csv_row(GetParam().pairs[row.pair], row.run));
    }
    write_file(dir / "m.csv", sweep::csv_text(sweep::matrix_csv_header(), rows));

    const std::vector<sweep::PairRecord> read = sweep::read_matrix_csv((dir / "m.csv").string());
    ASSERT_EQ(read.size(), GetParam().pairs.size());
    for (std::size_t p = 0; p < read.size(); ++p) {
        const sweep::PairRecord &want = GetParam().pairs[p];
        EXPECT_EQ(read[p].a, want.a);
        EXPECT_EQ(read[p].b, want.b);
        EXPECT_EQ(read[p].size, want.size);
        ASSERT_EQ(read[p].runs.size(), want.runs.size()) << want.a << "," << want.b;
        for (std::size_t r = 0; r < want.runs.size(); ++r) {
            EXPECT_NEAR(read[p].runs[r].latency_us, want.runs[r].latency_us, 1e-6);
            EXPECT_EQ(read[p].runs[r].loop, want.runs[r].loop);
            EXPECT_EQ(read[p].runs[r].skip, want.runs[r].skip);
        }
        EXPECT_NEAR(read[p].median_us(), want.median_us(), 1e-6);
    }
    // Each run remembers its line, for the messages of a resumed matrix.
    for (std::size_t i = 0; i < GetParam().rows.size(); ++i) {
        const Row &row = GetParam().rows[i];
        EXPECT_EQ(read[row.pair].runs[row.run].line, i + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixCsvReadBackTest,
    testing::Values(
        ReadBackCase{"OnePair", {pair("8", "9", 8, {0.2, 0.21, 0.65})}, {{0, 0}, {0, 1}, {0, 2}}},
        // Rounds: every pair's first run, then every pair's second; pairs in the order they first appear.
        ReadBackCase{"PassByPass",
                     {pair("0", "1", 8, {0.2, 0.3}), pair("0", "2", 8, {0.6, 0.62}), pair("1", "2", 8, {0.25, 0.2})},
                     {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        // Runs written out of their numbers' order come back sorted.
        ReadBackCase{"RunsOutOfOrder", {pair("0", "1", 8, {0.2, 0.3, 0.4})}, {{0, 2}, {0, 0}, {0, 1}}},
        // The same two nodes at another size, loop and skip are another record.
        ReadBackCase{"TwoSizes",
                     {pair("node1", "node2", 8, {12.5}, 500, 100), pair("node1", "node2", 1024, {20.25}, 200, 5)},
                     {{0, 0}, {1, 0}}},
        ReadBackCase{"HostNamesWithCommas", {pair("a,1", "b\"2", 0, {1.5, 1.25})}, {{0, 0}, {0, 1}}}),
    [](const auto &info) { return info.param.name; });

// A file without the skip column holds runs measured with the skip of 10.
TEST(MatrixCsvRead, AFileWithoutTheSkipColumnHasTheSkipOfTen)
{
    const sweep::test::ScratchDir dir("matrix-csv-skip");
    write_file(dir / "m.csv", "a,b,size_bytes,loop,run,latency_us\n0,1,8,1000,1,0.200000\n0,1,8,1000,2,0.300000\n");
    const std::vector<sweep::PairRecord> read = sweep::read_matrix_csv((dir / "m.csv").string());
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].runs.size(), 2u);
    EXPECT_EQ(read[0].runs[0].skip, 10);
    EXPECT_EQ(read[0].runs[1].skip, 10);
}

struct RefusalCase {
    std::string name;
    std::string rows;  // after the header and the good row "0,1,8,1000,1,0.2,10" of line 2
    std::size_t line;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixCsvRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(MatrixCsvRefusalTest, NamesTheLine)
{
    const sweep::test::ScratchDir dir("matrix-csv-refusal");
    write_file(dir / "m.csv", "a,b,size_bytes,loop,run,latency_us,skip\n0,1,8,1000,1,0.2,10\n" + GetParam().rows);
    try {
        sweep::read_matrix_csv((dir / "m.csv").string());
        FAIL() << "read without complaint";
    } catch (const sweep::InputError &error) {
        EXPECT_EQ(error.line(), GetParam().line) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixCsvRefusalTest,
                         testing::Values(RefusalCase{"NodeWithItself", "2,2,8,1000,1,0.2,10\n", 3},
                                         RefusalCase{"EmptyNode", ",2,8,1000,1,0.2,10\n", 3},
                                         RefusalCase{"PairTheOtherWayRound", "1,0,8,1000,2,0.2,10\n", 3},
                                         RefusalCase{"RunTwice", "0,2,8,1000,1,0.2,10\n0,1,8,1000,1,0.3,10\n", 4},
                                         RefusalCase{"RunMissing", "0,1,8,1000,3,0.3,10\n", 3},
                                         RefusalCase{"RunBelowOne", "0,2,8,1000,0,0.3,10\n", 3},
                                         RefusalCase{"LoopBelowOne", "0,1,8,0,2,0.3,10\n", 3},
                                         RefusalCase{"NegativeSkip", "0,1,8,1000,2,0.3,-1\n", 3},
                                         RefusalCase{"NegativeLatency", "0,1,8,1000,2,-0.3,10\n", 3},
                                         RefusalCase{"LatencyNotANumber", "0,1,8,1000,2,fast,10\n", 3},
                                         RefusalCase{"SizeBeyondTheLargest", "0,1,99999999,1000,1,0.3,10\n", 3},
                                         // Loops and figures no run of this tool has (latency-matrix once wrapped
                                         // a loop of 2^63-1 and lost every window; 0 us was judged typical).
                                         RefusalCase{"LoopOfTwoToTheSixtyThree", "0,1,8,9223372036854775807,2,0.3,10\n",
                                                     3},
                                         RefusalCase{"LoopBeyondTheLargest", "0,1,8,2000000001,2,0.3,10\n", 3},
                                         RefusalCase{"SkipBeyondTheLargest", "0,1,8,1000,2,0.3,2000000001\n", 3},
                                         RefusalCase{"LatencyZero", "0,1,8,1000,2,0.000000,10\n", 3},
                                         RefusalCase{"LatencyNegativeZero", "0,1,8,1000,2,-0.000000,10\n", 3}),
                         [](const auto &info) { return info.param.name; });

struct ResumeCase {
    std::string name;
    std::string rows;  // after the header
    sweep::MatrixMeasure measure;
    std::size_t line;   // of the refusal; 0: taken
    std::string said;   // the refusal's words after "FILE:LINE: "; with none, the pairs' run counts
    std::int64_t loop;  // the file's loop, when taken
};

void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixResumeCheck : public testing::TestWithParam<ResumeCase> {};

// A resumed file's runs go to the pairs of the matrix that resumes it, either way round, when they were measured as
// it measures; anything else is refused at its line, every difference in the one form "measured with X, but Y has
// Z: what to do".
TEST_P(MatrixResumeCheck, TakesTheRunsMeasuredAlikeAndNamesTheFirstDifference)
{
    const ResumeCase c = GetParam();
    const sweep::test::ScratchDir dir("matrix-resume-check-" + c.name);
    const std::string path = (dir / "m.csv").string();
    write_file(path, "a,b,size_bytes,loop,run,latency_us,skip\n" + c.rows);
    std::vector<sweep::PairRecord> pairs{{"0", "1", 8, {}}, {"0", "2", 8, {}}, {"1", "2", 8, {}}};
    try {
        const std::int64_t loop = sweep::take_resumed_runs(path, c.measure, pairs);
        ASSERT_EQ(c.line, 0u) << "taken, where line " << c.line << " should be refused";
        EXPECT_EQ(loop, c.loop);
        EXPECT_EQ(pairs[0].runs.size(), 2u);
        EXPECT_EQ(pairs[1].runs.size(), 1u) << "2,0 is the pair 0,2";
        EXPECT_EQ(pairs[2].runs.size(), 0u);
    } catch (const sweep::InputError &error) {
        ASSERT_NE(c.line, 0u) << error.what();
        EXPECT_EQ(error.line(), c.line) << error.what();
        EXPECT_NE(std::string(error.what()).find(path + ":" + std::to_string(c.line) + ": " + c.said),
                  std::string::npos)
            << error.what();
    }
}

const std::string alike = "0,1,8,1000,1,0.2,10\n0,1,8,1000,2,0.3,10\n2,0,8,1000,1,0.2,10\n";
const std::string resume_alike = ": resume it with the same settings, or start a new file";

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixResumeCheck,
    testing::Values(
        ResumeCase{"AlikeWithLoopAuto", alike + "5,6,8,1000,1,0.2,10\n", {8, 10, std::nullopt, 3}, 0, "", 1000},
        ResumeCase{"AlikeWithTheSameLoop", alike, {8, 10, 1000, 2}, 0, "", 1000},
        ResumeCase{"OtherSize",
                   alike,
                   {16, 10, std::nullopt, 3},
                   2,
                   "measured with --sizes 8, but this matrix has --sizes 16" + resume_alike,
                   0},
        ResumeCase{"OtherSkip",
                   "0,1,8,1000,1,0.2,10\n0,1,8,1000,2,0.3,50\n",
                   {8, 10, std::nullopt, 3},
                   3,
                   "measured with a skip of 50, but this matrix has a skip of 10" + resume_alike,
                   0},
        ResumeCase{"OtherLoop",
                   alike,
                   {8, 10, 2000, 3},
                   2,
                   "measured with --loop 1000, but this matrix has --loop 2000" + resume_alike,
                   0},
        ResumeCase{"TwoLoopsInTheFile",
                   alike + "1,2,8,2000,1,0.2,10\n",
                   {8, 10, std::nullopt, 3},
                   5,
                   "measured with --loop 2000, but line 2 has --loop 1000: one matrix measures every pair alike",
                   0},
        ResumeCase{
            "MoreRunsThanRepeats", alike, {8, 10, std::nullopt, 1}, 3, "pair 0,1 has 2 runs, beyond --repeats 1", 0}),
    [](const auto &info) { return info.param.name; });

// A matrix of --tails keeps each run's tails in its JSON, and a resume reads them back with the runs, so that the
// rewritten JSON keeps them; runs without them (an earlier matrix, the CSV) have none.
TEST(MatrixJsonRead, GivesBackEachRunsTails)
{
    const sweep::test::ScratchDir dir("matrix-json-tails");
    sweep::PairRecord timed = pair("0", "1", 8, {0.3, 0.31});
    timed.runs[0].tails = sweep::kept_tails(sweep::RoundTripTails{1000, {0.3, 0.32, 0.4, 10.5, 11.0, 11.5}});
    const sweep::PairRecord untimed = pair("0", "2", 8, {0.3});
    nlohmann::json runs = nlohmann::json::array();
    runs.push_back(sweep::run_json(timed, 0));
    runs.push_back(sweep::run_json(timed, 1));
    runs.push_back(sweep::run_json(untimed, 0));
    EXPECT_EQ(runs[0]["percentiles_us"]["99.9"], 10.5);
    const std::string path = (dir / "m.json").string();
    write_file(
        path,
        nlohmann::json{{"tool", "latency-sweep matrix"}, {"options", nlohmann::json::object()}, {"runs", runs}}.dump());
    const std::vector<sweep::PairRecord> pairs = sweep::read_matrix_json(path).pairs;
    ASSERT_EQ(pairs.size(), 2u);
    ASSERT_EQ(pairs[0].runs.size(), 2u);
    ASSERT_TRUE(pairs[0].runs[0].tails);
    EXPECT_EQ(*pairs[0].runs[0].tails, *timed.runs[0].tails);
    EXPECT_FALSE(pairs[0].runs[1].tails);
    EXPECT_FALSE(pairs[1].runs[0].tails);

    runs[0]["percentiles_us"]["50"] = "fast";
    write_file(
        path,
        nlohmann::json{{"tool", "latency-sweep matrix"}, {"options", nlohmann::json::object()}, {"runs", runs}}.dump());
    EXPECT_THROW(sweep::read_matrix_json(path), sweep::InputError);
}

}  // namespace
