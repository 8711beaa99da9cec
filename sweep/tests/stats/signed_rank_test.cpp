// The signed-rank interval of ab's looks: its exact coverage from the law of the signed-rank statistic, and, on
// crafted pairs, a word only where the interval lies on its side of the band (the one rule of every verdict).
#include "stats/signed_rank.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stats/verdict.hpp"

namespace {

using sweep::Change;
using sweep::Pair;

TEST(SignedRankInterval, ExactCoverageFromTheLawOfTheStatistic)
{
    // 6 pairs: [min, max] of the ratios, missing when all six lie on one side: 2 / 64.
    const sweep::MedianInterval six = sweep::signed_rank_interval(6, 0.95);
    EXPECT_EQ(six.lower_rank, 1u);
    EXPECT_EQ(six.upper_rank, 21u);
    EXPECT_NEAR(six.coverage, 1.0 - 2.0 / 64.0, 1e-12);
    // 10 pairs at 95%: the signed-rank test's critical value 8, P(W <= 8) = 25 / 1024.
    const sweep::MedianInterval ten = sweep::signed_rank_interval(10, 0.95);
    EXPECT_EQ(ten.lower_rank, 9u);
    EXPECT_EQ(ten.upper_rank, 55u - 8u);
    EXPECT_NEAR(ten.coverage, 1.0 - 50.0 / 1024.0, 1e-12);
    // Too few for the confidence: the widest there is, with what it reaches.
    const sweep::MedianInterval five = sweep::signed_rank_interval(5, 0.95);
    EXPECT_EQ(five.lower_rank, 1u);
    EXPECT_NEAR(five.coverage, 1.0 - 2.0 / 32.0, 1e-12);
    EXPECT_EQ(sweep::signed_rank_interval(0, 0.95).lower_rank, 0u);
    // Stricter looks take wider intervals.
    EXPECT_LT(sweep::signed_rank_interval(30, 0.999).lower_rank, sweep::signed_rank_interval(30, 0.95).lower_rank);
}

// Pairs at base 1 us whose ratios are the given ones.
std::vector<Pair> ratios(const std::vector<double> &values)
{
    std::vector<Pair> pairs;
    for (double value : values) {
        pairs.push_back({1.0, value});
    }
    return pairs;
}

struct RankCase {
    std::string name;
    std::vector<Pair> pairs;
    Change verdict;
};

void PrintTo(const RankCase &c, std::ostream *os)
{
    *os << c.name;
}

class SignedRankVerdictTest : public testing::TestWithParam<RankCase> {};

// The word is the one its interval gives by judge_ratio, and the estimate lies inside the interval.
TEST_P(SignedRankVerdictTest, TheWordIsItsIntervals)
{
    const RankCase &c = GetParam();
    const sweep::PairedComparison result = sweep::compare_pairs_signed_rank(c.pairs, 0.05, 0.95);
    EXPECT_EQ(result.verdict, c.verdict) << result.reason;
    if (result.coverage >= 0.95) {
        EXPECT_EQ(result.verdict, sweep::judge_ratio(result.ratio_low, result.ratio_high, 0.05));
    }
    EXPECT_LE(result.ratio_low, result.ratio);
    EXPECT_LE(result.ratio, result.ratio_high);
    EXPECT_LE(result.difference_low, result.difference);
    EXPECT_LE(result.difference, result.difference_high);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedRankVerdictTest,
    testing::Values(
        RankCase{"inside", ratios({1.01, 0.99, 1.02, 0.98, 1.0, 1.01, 0.99, 1.03, 0.97, 1.0}), Change::same},
        RankCase{"wholly_above", ratios({1.2, 1.25, 1.22, 1.18, 1.3, 1.21, 1.24, 1.19, 1.23, 1.2}), Change::regressed},
        RankCase{"wholly_below", ratios({0.8, 0.82, 0.79, 0.81, 0.78, 0.8, 0.83, 0.77, 0.8, 0.81}), Change::improved},
        // Around 1.05: the interval reaches over the upper edge.
        RankCase{"over_the_upper_edge", ratios({1.03, 1.07, 1.05, 1.02, 1.08, 1.04, 1.06, 1.05, 1.03, 1.07}),
                 Change::unclear},
        // Ratios of 3 and 1/3 by turns (every pair straddled, the coin deciding which way): spans the band.
        RankCase{"straddled_both_ways", ratios({3.0, 1.0 / 3.0, 3.0, 1.0 / 3.0, 3.0, 1.0 / 3.0, 3.0, 1.0 / 3.0}),
                 Change::unclear},
        // Five pairs reach 93.8% at most: figures, no word.
        RankCase{"too_few", ratios({1.3, 1.3, 1.3, 1.3, 1.3}), Change::unclear}),
    [](const auto &info) { return info.param.name; });

}  // namespace
