// The step rule: a jump named only when its interval lies wholly above the threshold, the half of a bisection
// chosen only when the excess of one half's rise lies wholly beyond it, and the coarse sweep's candidates.
#include "stats/steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sweep::Half;
using sweep::Rounds;
using sweep::StepOutcome;

// Feeds the step rule made-up rounds, each holding one latency in us per size, and checks its
// decisions at a threshold of 0.3 us. Several fixtures add a changing level to all sizes of a
// round; it cancels in differences taken within the round, so only the planted rise should count.
// The tests go from judging one jump, through choosing a half and listing candidate intervals, to
// the size grid and jumps between neighbouring summaries.
struct JumpCase {
    std::string name;
    Rounds rounds;  // below, at
    StepOutcome outcome;
    std::string reason_part;
};

void PrintTo(const JumpCase &c, std::ostream *os)
{
    *os << c.name;
}

// Rounds of two sizes whose differences are `jumps`, on a level that flips from 0.12 to 0.55 us.
Rounds pairs(const std::vector<double> &jumps)
{
    Rounds rounds;
    for (std::size_t i = 0; i < jumps.size(); ++i) {
        // Integer division holds a level for three rounds: 0 to 2 at 0.12, 3 to 5 at 0.55. A jump
        // of 2.3 in round 0 gives {0.12, 2.42}, so the difference stays 2.3.
        const double level = (i / 3) % 2 == 0 ? 0.12 : 0.55;
        rounds.push_back({level, level + jumps[i]});
    }
    return rounds;
}

class JudgeStepTest : public testing::TestWithParam<JumpCase> {};

TEST_P(JudgeStepTest, OutcomeAndReason)
{
    const JumpCase &c = GetParam();
    const sweep::StepJudgement judgement = sweep::judge_step(c.rounds, 0.3);
    EXPECT_EQ(judgement.outcome, c.outcome);
    EXPECT_NE(judgement.reason.find(c.reason_part), std::string::npos) << judgement.reason;
}

// Near the threshold, the middle one of the eleven jumps is 0.3 itself, with values from 0.1 to
// 0.6 around it, so neither side can be claimed. Five rounds stay unclear although each jump is at
// least 2.0: size does not make up for too few rounds.
INSTANTIATE_TEST_SUITE_P(
    Jumps, JudgeStepTest,
    testing::Values(
        JumpCase{"clear_step_across_flips", pairs({2.3, 2.2, 2.4, 2.3, 2.25, 2.35, 2.3, 2.3, 2.2, 2.4, 2.3}),
                 StepOutcome::step, "lies above 0.30 us"},
        JumpCase{"no_jump_across_flips", pairs({0.01, -0.02, 0.0, 0.02, 0.01, -0.01, 0.0, 0.01, 0.0, -0.01, 0.0}),
                 StepOutcome::none, "lies below 0.30 us"},
        JumpCase{"jump_near_the_threshold", pairs({0.1, 0.5, 0.2, 0.4, 0.3, 0.6, 0.1, 0.35, 0.25, 0.45, 0.3}),
                 StepOutcome::unclear, "reaches across 0.30 us"},
        JumpCase{"too_few_rounds", pairs({2.0, 2.1, 2.0, 2.2, 2.0}), StepOutcome::unclear, "too few rounds"},
        JumpCase{"nothing_measured", {}, StepOutcome::unclear, "no rounds measured"}),
    [](const testing::TestParamInfo<JumpCase> &info) { return info.param.name; });

TEST(JudgeStep, SidesAndRatio)
{
    const sweep::StepJudgement judgement =
        sweep::judge_step({{1.0, 3.0}, {1.0, 3.0}, {1.0, 3.0}, {1.0, 3.0}, {1.0, 3.0}, {1.0, 3.0}, {1.0, 3.0}}, 0.3);
    EXPECT_DOUBLE_EQ(judgement.below.median, 1.0);
    EXPECT_DOUBLE_EQ(judgement.at.median, 3.0);
    EXPECT_DOUBLE_EQ(judgement.jump.median, 2.0);
    EXPECT_DOUBLE_EQ(judgement.ratio.median, 3.0);
    EXPECT_EQ(judgement.outcome, StepOutcome::step);
}

struct HalfCase {
    std::string name;
    std::vector<double> low_mid_high;  // one round, repeated seven times with a flip of 0.43 us between them
    Half half;
};

void PrintTo(const HalfCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChooseHalfTest : public testing::TestWithParam<HalfCase> {};

TEST_P(ChooseHalfTest, Half)
{
    const HalfCase &c = GetParam();
    Rounds rounds;
    for (int r = 0; r < 7; ++r) {
        const double level = r % 2 == 0 ? 0.0 : 0.43;
        rounds.push_back({c.low_mid_high[0] + level, c.low_mid_high[1] + level, c.low_mid_high[2] + level});
    }
    EXPECT_EQ(sweep::choose_half(rounds, 0.3).half, c.half);
}

INSTANTIATE_TEST_SUITE_P(Halves, ChooseHalfTest,
                         testing::Values(HalfCase{"step_in_the_lower_half", {1.0, 3.0, 3.1}, Half::lower},
                                         HalfCase{"step_in_the_upper_half", {1.0, 1.1, 3.1}, Half::upper},
                                         HalfCase{"straight_slope", {1.0, 51.0, 101.0}, Half::none},
                                         HalfCase{"flat", {1.0, 1.0, 1.0}, Half::none}),
                         [](const testing::TestParamInfo<HalfCase> &info) { return info.param.name; });

TEST(ChooseHalf, SpreadAcrossTheBandIsUnclear)
{
    Rounds rounds;
    // Lower rise less upper rise is 2 * mid - 2.4 here: -0.4, 0.8, 0, 0.6, 0.2, 1.0, -0.2. These
    // fall on both sides of 0.3, which must read as unclear and not as none.
    for (const double mid : {1.0, 1.6, 1.2, 1.5, 1.3, 1.7, 1.1}) {
        rounds.push_back({1.0, mid, 1.4});
    }
    const sweep::HalfChoice choice = sweep::choose_half(rounds, 0.3);
    EXPECT_EQ(choice.half, Half::unclear);
    EXPECT_NE(choice.reason.find("reaches across"), std::string::npos) << choice.reason;
}

TEST(StepCandidates, OnlyTheIntervalOfTheStep)
{
    const std::vector<std::int64_t> sizes{1000, 2000, 3000, 4000, 5000};
    Rounds rounds;
    for (int r = 0; r < 7; ++r) {
        const double level = r % 2 == 0 ? 0.0 : 0.43;
        // A slope of 1 us a kB, and a step of 2 us between 3000 and 4000.
        rounds.push_back({1 + level, 2 + level, 3 + level, 6 + level, 7 + level});
    }
    // Every interval rises by at least 1 us, more than the threshold, so the bare rise would name
    // all four. The expected 2 is the index of the interval's lower size, 3000.
    EXPECT_EQ(sweep::step_candidates(sizes, rounds, 0.3), (std::vector<std::size_t>{2}));
}

TEST(SearchGrid, EveryByteToSixteenThenEightAnOctave)
{
    // Past 16 the sizes are 16 * 2^(k/8) rounded: k = 1 gives 17.4, so 17, and k = 8 gives 32.
    // Both bounds belong to the grid; equal bounds give one size, reversed bounds none.
    const std::vector<std::int64_t> grid = sweep::search_grid(0, 64);
    EXPECT_EQ(grid, (std::vector<std::int64_t>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                               17, 19, 21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59, 64}));
    EXPECT_EQ(sweep::search_grid(3000, 3000), (std::vector<std::int64_t>{3000}));
    EXPECT_TRUE(sweep::search_grid(5, 4).empty());
}

struct NeighbourCase {
    std::string name;
    std::vector<std::int64_t> sizes;
    std::vector<double> medians;  // each with an interval of +-0.05 us
    // Index of the size after the jump, so 2 means between sizes[1] and sizes[2], or -1 for none;
    // step_candidates names the lower size instead.
    long jump_at;
};

void PrintTo(const NeighbourCase &c, std::ostream *os)
{
    *os << c.name;
}

class NeighbourJumpTest : public testing::TestWithParam<NeighbourCase> {};

TEST_P(NeighbourJumpTest, FirstJump)
{
    const NeighbourCase &c = GetParam();
    std::vector<sweep::Summary> summaries;
    for (const double median : c.medians) {
        summaries.push_back({.count = 5, .median = median, .ci_low = median - 0.05, .ci_high = median + 0.05});
    }
    EXPECT_EQ(sweep::jump_between_neighbours(c.sizes, summaries), c.jump_at);
}

// Intervals that do not touch are not enough: in small_rise 1.75 and 1.95 are 0.2 apart, yet the
// answer is -1. Nor is a latency that merely doubles with the size.
INSTANTIATE_TEST_SUITE_P(
    Sweeps, NeighbourJumpTest,
    testing::Values(NeighbourCase{"rendezvous_at_3000", {1024, 2048, 4096, 8192}, {1.6, 1.7, 3.9, 4.2}, 2},
                    NeighbourCase{"bandwidth_doubling", {1 << 20, 1 << 21, 1 << 22}, {100, 200, 400}, -1},
                    NeighbourCase{"flat", {0, 1, 2, 4}, {0.5, 0.5, 0.52, 0.51}, -1},
                    NeighbourCase{"small_rise", {1024, 2048, 4096}, {1.6, 1.7, 2.0}, -1}),
    [](const testing::TestParamInfo<NeighbourCase> &info) { return info.param.name; });

}  // namespace
