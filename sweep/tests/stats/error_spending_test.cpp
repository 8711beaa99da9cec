// ab's stopping rule on crafted sequences: the error spent as the bound is used, every look's interval honest, a
// size ended where the rule says; and pairs judged at matching levels of each side.
#include "stats/error_spending.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stats/paired.hpp"
#include "stats/verdict.hpp"

namespace {

using sweep::Change;
using sweep::Pair;

TEST(SpendingFunctions, RiseFromNoneToAll)
{
    ASSERT_FALSE(sweep::spending_functions().empty());
    for (const sweep::SpendingFunction &f : sweep::spending_functions()) {
        EXPECT_NEAR(f.share(0.0), 0.0, 1e-12) << f.name;
        EXPECT_NEAR(f.share(1.0), 1.0, 1e-9) << f.name;
        double before = 0.0;
        for (double t = 0.05; t <= 1.0; t += 0.05) {
            EXPECT_GE(f.share(t), before) << f.name << " at " << t;
            before = f.share(t);
        }
        EXPECT_EQ(sweep::find_spending(f.name), &f);
    }
    EXPECT_EQ(sweep::default_spending().name, "power-2");
    EXPECT_EQ(sweep::find_spending("none"), nullptr);
}

TEST(SpendingBound, TheLargerShareAndTheLastPass)
{
    const sweep::SpendingBound bound{9, 3, 60, 50.0};
    EXPECT_NEAR(bound.used(15, 5.0), 0.25, 1e-12);   // pairs: 15 of 60
    EXPECT_NEAR(bound.used(15, 40.0), 0.8, 1e-12);   // time: 40 of 50 s
    EXPECT_NEAR(bound.used(15, 400.0), 1.0, 1e-12);  // never past the bound
    EXPECT_FALSE(bound.last_pass(5, 49.0, 10.0));    // below 6 pairs no interval reaches 95%: never the last
    EXPECT_TRUE(bound.last_pass(6, 49.0, 10.0));     // from 6 the budget may end a size before its first look
    EXPECT_FALSE(bound.last_pass(8, 20.0, 10.0));
    EXPECT_TRUE(bound.last_pass(9, 49.0, 10.0));    // a further pass would end past the budget
    EXPECT_FALSE(bound.last_pass(12, 20.0, 10.0));  // 20 + 2 x 10 s fits
    EXPECT_TRUE(bound.last_pass(12, 31.0, 10.0));
    EXPECT_TRUE(bound.last_pass(60, 0.0, 0.1));  // the most pairs
    EXPECT_TRUE(bound.looks_at(9, false));
    EXPECT_FALSE(bound.looks_at(10, false));
    EXPECT_TRUE(bound.looks_at(10, true));  // the last pass always looks
    EXPECT_TRUE(bound.looks_at(12, false));
    const sweep::SpendingBound pairs_only{9, 3, 30, 0.0};
    EXPECT_NEAR(pairs_only.used(15, 1e6), 0.5, 1e-12);
    EXPECT_FALSE(pairs_only.last_pass(29, 1e6, 1e6));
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

// A machine that flips: pairs at 0.21 and 0.66 us by turns, both runs of a pair at one level, the new one
// `ratio` times the base; the pairs at `straddled` straddled a flip (base at the upper level, new at the lower).
std::vector<Pair> flipping(double ratio, std::size_t count, const std::vector<std::size_t> &straddled)
{
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        const double level = i % 2 == 0 ? 0.21 : 0.66;
        const double wobble = 1.0 + 0.01 * static_cast<double>(i % 3);
        pairs.push_back({level * wobble, level * ratio * (2.0 - wobble)});
    }
    for (std::size_t i : straddled) {
        pairs[i] = {0.66, 0.21 * ratio};
    }
    return pairs;
}

// A size measured as ab does: a look every 3 pairs from 9, the share of the bound from the pairs alone (no time),
// up to the pairs given or the most, the first final verdict kept.
struct Judged {
    sweep::SequentialVerdict verdict;
    double spent = 0.0;
    std::vector<double> budgets;  // what each look that decided may have spent
};

Judged judge_all(const std::vector<Pair> &pairs, const sweep::SpendingBound &bound)
{
    sweep::ErrorSpending budget;
    Judged judged;
    for (std::size_t n = 1; n <= pairs.size(); ++n) {
        const bool last = bound.last_pass(n, 0.0, 0.0);
        if (!bound.looks_at(n, last)) {
            continue;
        }
        const std::vector<Pair> seen(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n));
        const double before = budget.spent();
        judged.verdict = sweep::judge_spending_look(budget, seen, 0.05, bound.used(n, 0.0), last);
        if (budget.spent() > before) {
            judged.budgets.push_back(budget.spent() - before);
        }
        if (judged.verdict.complete) {
            break;
        }
    }
    judged.spent = budget.spent();
    return judged;
}

struct StopCase {
    std::string name;
    std::vector<Pair> pairs;
    std::size_t max_pairs;
    Change verdict;
    std::size_t pairs_used;
    bool complete;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class SpendingStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(SpendingStopTest, StopsWhereTheRuleSaysAndSpendsAtMostAlpha)
{
    const StopCase &c = GetParam();
    const Judged judged = judge_all(c.pairs, {9, 3, c.max_pairs, 0.0});
    EXPECT_EQ(judged.verdict.comparison.verdict, c.verdict) << judged.verdict.comparison.reason;
    EXPECT_EQ(judged.verdict.pairs_used, c.pairs_used) << judged.verdict.comparison.reason;
    EXPECT_EQ(judged.verdict.complete, c.complete);
    EXPECT_LE(judged.spent, 0.05 + 1e-12);
    // A word is its own interval's, by the one rule of every verdict.
    if (c.verdict != Change::unclear) {
        EXPECT_EQ(sweep::judge_ratio(judged.verdict.comparison.ratio_low, judged.verdict.comparison.ratio_high, 0.05),
                  c.verdict);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpendingStopTest,
    testing::Values(
        // Tight ratios: [min, max] of 9, the only interval 9 pairs have at a thirty-sixth of alpha, is enough.
        StopCase{"same_at_the_first_look", with_ratios({1.0, 1.01, 0.99, 1.02, 0.98}, 60), 30, Change::same, 9, true},
        StopCase{"regressed_at_the_first_look", with_ratios({1.3, 1.35, 1.28}, 60), 30, Change::regressed, 9, true},
        StopCase{"improved_at_the_first_look", with_ratios({0.7, 0.72, 0.69}, 60), 30, Change::improved, 9, true},
        // Two of the first nine pairs straddled a flip: left out, 7 pairs' [min, max] misses 1.6%, more than the
        // 0.45% a look at 9 of 30 pairs may spend; at 12 pairs (10 kept) the look may spend 0.8%: same.
        StopCase{"straddling_pairs_left_out", flipping(1.0, 60, {2, 7}), 30, Change::same, 12, true},
        // The same machine, the new side 30% slower at both levels.
        StopCase{"regressed_at_both_levels", flipping(1.3, 60, {2, 7}), 30, Change::regressed, 12, true},
        // Ratios around 1.05 for ever: ended at the most pairs, unclear, all of alpha left spent there.
        StopCase{"unclear_at_the_bound", with_ratios({1.03, 1.07, 1.05, 1.02, 1.08}, 60), 30, Change::unclear, 30,
                 true},
        // Fewer pairs than the bound and no verdict: not complete, ab goes on.
        StopCase{"unclear_goes_on", with_ratios({1.03, 1.07, 1.05, 1.02, 1.08}, 20), 30, Change::unclear, 18, false},
        StopCase{"too_few_for_a_look", with_ratios({1.0}, 8), 30, Change::unclear, 0, false}),
    [](const auto &info) { return info.param.name; });

// The early looks spend little and the last the rest: at a ninth of the bound a look may spend at most a
// eighty-first of alpha, and the last look spends all that is left.
TEST(ErrorSpending, EarlyLooksSpendLittleTheLastTheRest)
{
    sweep::ErrorSpending budget;
    const sweep::Look early = budget.look(9, 1.0 / 9.0, false);
    EXPECT_FALSE(early.can_decide());  // 9 pairs' widest interval misses 0.4%, more than 0.05 / 81
    EXPECT_NEAR(early.budget, 0.05 / 81.0, 1e-12);
    budget.spend(early);
    EXPECT_EQ(budget.spent(), 0.0);  // deciding nothing spends nothing
    const sweep::Look middle = budget.look(15, 0.5, false);
    ASSERT_TRUE(middle.can_decide());
    budget.spend(middle);
    EXPECT_LE(budget.spent(), 0.0125 + 1e-12);
    const sweep::Look last = budget.look(30, 0.6, true);
    EXPECT_NEAR(last.budget, 0.05 - budget.spent(), 1e-12);
    EXPECT_GE(last.interval.coverage, 1.0 - last.budget);
}

// No change, the strictest band (0: every interval that leaves out 1 is a verdict), noisy ratios, as ab measures:
// the false verdicts stay within 5% with the looks, pairs at matching levels, up to 60 pairs.
TEST(ErrorSpending, FalseVerdictsStayWithinTheBudget)
{
    std::mt19937 random(11);
    std::lognormal_distribution<double> noise(0.0, 0.2);
    std::bernoulli_distribution high(0.5);
    const sweep::SpendingBound bound{9, 3, 60, 0.0};
    int wrong = 0;
    const int sizes = 2000;
    for (int i = 0; i < sizes; ++i) {
        std::vector<Pair> pairs;
        for (int j = 0; j < 60; ++j) {
            const double level = high(random) ? 0.55 : 0.12;  // both runs at one level, the level by pair
            pairs.push_back({level * noise(random), level * noise(random)});
        }
        sweep::ErrorSpending budget;
        for (std::size_t n = 9; n <= pairs.size(); ++n) {
            const bool last = bound.last_pass(n, 0.0, 0.0);
            if (!bound.looks_at(n, last)) {
                continue;
            }
            const std::vector<Pair> seen(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n));
            const sweep::SequentialVerdict v = sweep::judge_spending_look(budget, seen, 0.0, bound.used(n, 0.0), last);
            if (v.complete) {
                wrong += v.comparison.verdict == Change::regressed || v.comparison.verdict == Change::improved;
                break;
            }
        }
    }
    EXPECT_LE(wrong, sizes * 5 / 100) << wrong << " false verdicts in " << sizes;
}

// Pairs within one level: a pair that straddled a flip left out; a level one side met alone named; every pair
// judged when most straddled; too few to tell, every pair kept.
TEST(WithinOneLevel, LeavesOutThePairsThatStraddled)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < 12; ++i) {
        const double level = i % 2 == 0 ? 0.12 : 0.55;
        pairs.push_back({level * (1.0 + 0.01 * (i % 3)), level * (1.0 + 0.01 * ((i + 1) % 3))});
    }
    pairs.push_back({0.55, 0.121});  // straddled: base high, new low
    pairs.push_back({0.12, 0.551});
    const sweep::MatchedPairs matched = sweep::pairs_within_one_level(pairs);
    EXPECT_EQ(matched.pairs.size(), 12u);
    EXPECT_EQ(matched.left_out, 2u);
    EXPECT_TRUE(matched.note.empty()) << matched.note;
    // The straddling pairs read as ratios of 0.22 and 4.6 hold [x(3), x(12)] of 14 open; left out, 12 pairs at 1
    // +- 2% are same.
    EXPECT_EQ(sweep::compare_pairs(matched.pairs, 0.05).verdict, Change::same);

    // 0.1 us more on the new side: at the lower level a level of its own, every pair across two levels there.
    std::vector<Pair> shifted;
    for (int i = 0; i < 12; ++i) {
        const double level = i % 4 == 0 ? 0.55 : 0.12;
        shifted.push_back({level * (1.0 + 0.01 * (i % 3)), level * (1.0 + 0.01 * (i % 2)) + 0.1});
    }
    const sweep::MatchedPairs moved = sweep::pairs_within_one_level(shifted);
    EXPECT_EQ(moved.pairs.size(), 12u);  // 3 of 12 within one level: too few, all judged
    EXPECT_NE(moved.note.find("the new side alone met the level at 0.22"), std::string::npos) << moved.note;
    EXPECT_NE(moved.note.find("the base side alone met the level at 0.12"), std::string::npos) << moved.note;

    // Fewer left than any 95% interval needs (5 of 8): every pair judged.
    std::vector<Pair> most_straddled(pairs.begin(), pairs.begin() + 5);
    for (int i = 0; i < 3; ++i) {
        most_straddled.push_back(i % 2 == 0 ? Pair{0.55, 0.121} : Pair{0.12, 0.551});
    }
    EXPECT_EQ(sweep::pairs_within_one_level(most_straddled).pairs.size(), 8u);

    const std::vector<Pair> few = {{0.12, 0.55}, {0.55, 0.12}, {0.12, 0.12}};
    EXPECT_EQ(sweep::pairs_within_one_level(few).pairs.size(), 3u);
}

// Every pair straddled, the slow run always the pair's first: the coin alone decides which way each ratio points,
// and whatever the pairs' figures, no look may read the first run's slowness as the change.
TEST(WithinOneLevel, AFlipThatFollowsTheOrderIsNoChange)
{
    std::mt19937 random(3);
    std::bernoulli_distribution coin(0.5);
    int wrong = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Pair> pairs;
        for (int i = 0; i < 30; ++i) {
            const double slow = 3.0 * (1.0 + 0.001 * i);
            const double fast = 1.0 * (1.0 + 0.001 * i);
            pairs.push_back(coin(random) ? Pair{slow, fast} : Pair{fast, slow});  // base first, or new first
        }
        const Judged judged = judge_all(pairs, {9, 3, 30, 0.0});
        wrong += judged.verdict.comparison.verdict != Change::unclear;
    }
    EXPECT_LE(wrong, 400 * 5 / 100);
}

}  // namespace
