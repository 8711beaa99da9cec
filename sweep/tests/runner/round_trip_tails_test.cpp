// A window's tails on its result line: written by the one-job programs, split off by the tool, and refused when the
// field is there but not sound.
#include "benchmark/benchmark_job.hpp"
#include "benchmark/round_trip_tails.hpp"
#include "runner/round_trip_histogram.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RoundTripTails, ALineWithTailsSplitsIntoTheBenchmarksLineAndTheTails)
{
    sweep::RoundTripHistogram histogram;
    // Every 500th sample is slow, 20 of the 10000, so sorted ranks 9981 to 10000 hold 41000 ns.
    // The 99.9th percentile is rank 9990 and lands among them, while the median stays at 800 ns.
    for (int i = 0; i < 10000; ++i) {
        histogram.record(i % 500 == 499 ? 41000 : 800);
    }
    const sweep::RoundTripTails written = sweep::one_way_tails(histogram);
    EXPECT_EQ(written.count, 10000);
    const double error = sweep::RoundTripHistogram::max_relative_error;
    EXPECT_NEAR(written.one_way_us[0], 0.4, 0.4 * error);    // median: half of 800 ns
    EXPECT_NEAR(written.one_way_us[3], 20.5, 20.5 * error);  // 99.9th: every 500th
    EXPECT_DOUBLE_EQ(written.one_way_us[5], 20.5);           // the maximum, exactly
    std::string line = "8\t0.612345\t" + sweep::tails_field(written) + "\n";
    std::string why;
    const auto tails = sweep::split_tails(line, why);
    ASSERT_TRUE(tails) << why;
    EXPECT_EQ(tails->count, written.count);
    // The values have been through text, so they may differ by rounding in the third decimal of a
    // microsecond.
    for (std::size_t i = 0; i < sweep::RoundTripTails::points; ++i) {
        EXPECT_NEAR(tails->one_way_us[i], written.one_way_us[i], 0.0005) << sweep::tail_keys()[i];
    }
    // The split edits the line in place and keeps the second tab, leaving an empty last field that
    // parse_result_output still accepts.
    EXPECT_EQ(line, "8\t0.612345\t\n");
    const auto result = sweep::parse_result_output(line, why);
    ASSERT_TRUE(result) << why;
    EXPECT_EQ(result->size, 8);
}

class RefusedTailsTest : public testing::TestWithParam<std::string> {};

TEST_P(RefusedTailsTest, AnUnsoundFieldIsSaidAndTheLineLeftWhole)
{
    std::string line = GetParam();
    const std::string before = line;
    std::string why;
    // An empty result alone is ambiguous: a filled reason marks an unsound field, an untouched one
    // a line without tails.
    EXPECT_FALSE(sweep::split_tails(line, why));
    EXPECT_NE(why.find("round-trip tails"), std::string::npos) << line;
    EXPECT_EQ(line, before);
}

// In order: too few values, a zero count, a value that is not a number, a negative one,
// percentiles that fall from 3 to 2, an unreadable count, and a wrong leading word.
INSTANTIATE_TEST_SUITE_P(Table, RefusedTailsTest,
                         testing::Values("8\t0.5\ttails 10 1 2 3\n", "8\t0.5\ttails 0 1 2 3 4 5 6\n",
                                         "8\t0.5\ttails 10 1 2 3 4 5 nan\n", "8\t0.5\ttails 10 1 2 3 4 5 -6\n",
                                         "8\t0.5\ttails 10 1 2 3 2 5 6\n", "8\t0.5\ttails x 1 2 3 4 5 6\n",
                                         "8\t0.5\tother 10 1 2 3 4 5 6\n"));

TEST(RoundTripTails, ALineWithoutTailsIsLeftAsItIs)
{
    // An empty third field, with or without the newline, and a line with no tabs count as having
    // no tails.
    for (std::string line : {"8\t0.5\t\n", "8\t0.5\t", "garbage"}) {
        const std::string before = line;
        std::string why;
        EXPECT_FALSE(sweep::split_tails(line, why));
        EXPECT_TRUE(why.empty());
        EXPECT_EQ(line, before);
    }
}

}  // namespace
