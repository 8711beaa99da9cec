// ab's stopping rule: looks planned before anything is measured, the error budget split over them, and a size
// ended at the first look that shows a verdict or at the last one.
#include "stats/sequential.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using sweep::Change;
using sweep::Pair;

TEST(LookPlan, TheDefaultLooksSpendAtMostTheBudget)
{
    const sweep::LookPlan plan = sweep::plan_looks(9, 21, 3, 0.95);
    ASSERT_EQ(plan.looks.size(), 5u);
    const std::vector<std::size_t> at = {9, 12, 15, 18, 21};
    for (std::size_t j = 0; j < at.size(); ++j) {
        EXPECT_EQ(plan.looks[j].pairs, at[j]);
        EXPECT_TRUE(plan.looks[j].can_decide()) << at[j];
    }
    EXPECT_LE(plan.spent(), 0.05 + 1e-12);
    // 9 pairs: only [min, max] reaches the look's share (99.6%).
    EXPECT_EQ(plan.looks[0].interval.lower_rank, 1u);
    EXPECT_NEAR(plan.looks[0].interval.coverage, 1.0 - 1.0 / 256.0, 1e-12);
    EXPECT_EQ(plan.looks[1].interval.lower_rank, 2u);  // 12 pairs: [x(2), x(11)]
}

// The largest plans ab allows: one look at a million pairs, and a look every three pairs up to a million. Each
// look's interval found anew from the binomial's terms took minutes; the bound is generous for a loaded machine.
TEST(LookPlan, TheLargestPlansTakeMoments)
{
    const auto started = std::chrono::steady_clock::now();
    const sweep::LookPlan one = sweep::plan_looks(1000000, 1000000, 3, 0.95);
    const sweep::LookPlan many = sweep::plan_looks(9, 1000000, 3, 0.95);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(one.looks.size(), 1u);
    EXPECT_EQ(one.looks[0].interval.lower_rank, 499020u);
    ASSERT_EQ(many.looks.size(), 333332u);
    EXPECT_LE(many.spent(), 0.05 + 1e-12);
    EXPECT_TRUE(many.looks.back().can_decide());
    for (std::size_t j : {0u, 1000u, 100000u, 333331u}) {
        const sweep::Look &look = many.looks[j];
        const sweep::MedianInterval exact = sweep::median_interval(look.pairs, 1.0 - look.budget);
        EXPECT_EQ(look.interval.lower_rank, exact.lower_rank) << look.pairs;
        EXPECT_NEAR(look.interval.coverage, exact.coverage, 1e-11) << look.pairs;
    }
}

TEST(LookPlan, OneLookIsTheFixedSampleInterval)
{
    const sweep::LookPlan plan = sweep::plan_looks(9, 9, 3, 0.95);
    ASSERT_EQ(plan.looks.size(), 1u);
    EXPECT_EQ(plan.looks[0].interval.lower_rank, 2u);  // [x(2), x(8)] of 9 pairs, 96.1%
    EXPECT_NEAR(plan.looks[0].interval.coverage, 0.9609375, 1e-9);
}

TEST(LookPlan, ALookWithTooFewPairsDecidesNothingAndSpendsNothing)
{
    const sweep::LookPlan plan = sweep::plan_looks(3, 9, 3, 0.95);
    EXPECT_FALSE(plan.looks[0].can_decide());  // 3 pairs reach 75% at most
    EXPECT_LE(plan.spent(), 0.05 + 1e-12);
    EXPECT_TRUE(plan.looks.back().can_decide());
}

// Pairs whose ratios are the given ones, in turn (base 1 us).
std::vector<Pair> with_ratios(const std::vector<double> &ratios, std::size_t count)
{
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        pairs.push_back({1.0, ratios[i % ratios.size()]});
    }
    return pairs;
}

struct StopCase {
    std::string name;
    std::vector<Pair> pairs;  // as many as the test may give
    Change verdict;
    std::size_t pairs_used;
    bool complete;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoppingRuleTest : public testing::TestWithParam<StopCase> {};

TEST_P(StoppingRuleTest, StopsWhereTheLooksSay)
{
    const StopCase &c = GetParam();
    const sweep::LookPlan plan = sweep::plan_looks(9, 21, 3, 0.95);
    const sweep::SequentialVerdict result = sweep::judge_sequentially(plan, c.pairs, 0.05);
    EXPECT_EQ(result.comparison.verdict, c.verdict) << result.comparison.reason;
    EXPECT_EQ(result.pairs_used, c.pairs_used);
    EXPECT_EQ(result.complete, c.complete);
}

// Judged as the pairs come, one look at a time (ab's way), the size ends where the whole rule says, with the same
// comparison.
TEST_P(StoppingRuleTest, JudgedAsThePairsComeStopsAtTheSameLook)
{
    const StopCase &c = GetParam();
    const sweep::LookPlan plan = sweep::plan_looks(9, 21, 3, 0.95);
    sweep::SequentialVerdict latest;
    for (std::size_t n = 1; n <= c.pairs.size() && !latest.complete; ++n) {
        const std::vector<Pair> seen(c.pairs.begin(), c.pairs.begin() + static_cast<std::ptrdiff_t>(n));
        const sweep::SequentialVerdict look = sweep::judge_latest_look(plan, seen, 0.05);
        if (look.pairs_used > 0) {
            latest = look;
        }
    }
    const sweep::SequentialVerdict whole = sweep::judge_sequentially(plan, c.pairs, 0.05);
    EXPECT_EQ(latest.comparison.verdict, whole.comparison.verdict);
    EXPECT_EQ(latest.comparison.ratio_low, whole.comparison.ratio_low);
    EXPECT_EQ(latest.comparison.ratio_high, whole.comparison.ratio_high);
    EXPECT_EQ(latest.pairs_used, whole.pairs_used);
    EXPECT_EQ(latest.complete, whole.complete);
}

// A pair that straddled a flip of the machine: base at the upper level, new at the lower one.
std::vector<Pair> straddled_once(std::vector<Pair> pairs, std::size_t at)
{
    pairs[at] = {0.66, 0.21};
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoppingRuleTest,
    testing::Values(
        // Clear at the first look: no more pairs.
        StopCase{"same_early", with_ratios({1.0, 1.01, 0.99, 1.02, 0.98}, 21), Change::same, 9, true},
        StopCase{"regressed_early", with_ratios({1.3, 1.35, 1.28}, 21), Change::regressed, 9, true},
        // One straddling pair holds [min, max] of 9 back; 12 pairs drop it: decided at the second look.
        StopCase{"straddle_settled_by_more_pairs", straddled_once(with_ratios({1.0, 1.01, 0.99}, 21), 4), Change::same,
                 12, true},
        // The first 9 pairs still unclear and no more given: not complete, ab goes on.
        StopCase{"unclear_goes_on", straddled_once(with_ratios({1.0, 1.01, 0.99}, 9), 4), Change::unclear, 9, false},
        // Ratios around 1.05, for ever straddling the edge: ended at the bound, unclear.
        StopCase{"unclear_stops_at_the_bound", with_ratios({1.03, 1.07, 1.05, 1.02, 1.08}, 30), Change::unclear, 21,
                 true},
        StopCase{"too_few_for_a_look", with_ratios({1.0}, 8), Change::unclear, 0, false}),
    [](const auto &info) { return info.param.name; });

// The budget holds with the looks: sizes with no change, noisy ratios straddling nothing, measured as ab does; a
// false verdict (REGRESSED or improved) needs a look's interval to miss the true ratio, at most 5% of sizes.
TEST(StoppingRule, FalseVerdictsStayWithinTheBudget)
{
    std::mt19937 random(7);
    std::lognormal_distribution<double> noise(0.0, 0.2);  // wide: most sizes need every look
    const sweep::LookPlan plan = sweep::plan_looks(9, 21, 3, 0.95);
    int wrong = 0;
    const int sizes = 2000;
    for (int i = 0; i < sizes; ++i) {
        std::vector<Pair> pairs;
        for (int j = 0; j < 21; ++j) {
            pairs.push_back({1.0, noise(random)});
        }
        // The threshold 0 makes every interval that leaves out 1 a verdict: the strictest case.
        const sweep::SequentialVerdict result = sweep::judge_sequentially(plan, pairs, 0.0);
        wrong += result.comparison.verdict == Change::regressed || result.comparison.verdict == Change::improved;
    }
    EXPECT_LE(wrong, sizes * 5 / 100) << wrong << " false verdicts in " << sizes;
}

}  // namespace
