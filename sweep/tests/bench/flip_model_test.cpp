// The level process of bench/flip_model (the simulated machine that flips): over a long time its changes come at
// the rate set and its time at the upper level is the share set, also when the rate changes on the way; a forced
// change and a window that straddles it come out exactly.
#include "bench/flip_model.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using flip_model::LevelProcess;

struct Setting {
    double rate;
    double share_high;
};

class LevelProcessRates : public ::testing::TestWithParam<Setting> {};

TEST_P(LevelProcessRates, ChangesAtTheRateAndSharesSet)
{
    const Setting setting = GetParam();
    std::mt19937_64 random(17);
    LevelProcess process(random, setting.share_high, setting.rate);
    constexpr double span = 100000.0;
    double high = 0.0;
    for (double t = 0.0; t < span; t += 0.5) {
        high += process.high_share(t, t + 0.5) * 0.5;
    }
    EXPECT_NEAR(static_cast<double>(process.changes()) / span, setting.rate, 0.05 * setting.rate);
    EXPECT_NEAR(high / span, setting.share_high, 0.02);
}

// This machine's rates inside one job and across fresh launches, at the shares seen quiet and loaded.
INSTANTIATE_TEST_SUITE_P(Machine, LevelProcessRates,
                         ::testing::Values(Setting{0.09, 0.5}, Setting{0.09, 0.65}, Setting{0.67, 0.5},
                                           Setting{0.67, 0.65}, Setting{5.0, 0.2}));

TEST(LevelProcess, ARateSetOnTheWayHoldsFromThen)
{
    std::mt19937_64 random(3);
    LevelProcess process(random, 0.5, 0.09);
    for (double t = 0.0; t < 50000.0; t += 1.0) {
        process.high_share(t, t + 1.0);
    }
    const std::size_t slow_changes = process.changes();
    process.set_rate(0.67);
    for (double t = 50000.0; t < 100000.0; t += 1.0) {
        process.high_share(t, t + 1.0);
    }
    EXPECT_NEAR(static_cast<double>(slow_changes) / 50000.0, 0.09, 0.01);
    EXPECT_NEAR(static_cast<double>(process.changes() - slow_changes) / 50000.0, 0.67, 0.04);
}

TEST(LevelProcess, AForcedChangeSplitsTheWindowThatMeetsIt)
{
    std::mt19937_64 random(5);
    LevelProcess process(random, 0.5, 0.0);  // rate 0: no change but the forced one
    const bool started_high = process.high();
    process.change_at(0.25);
    EXPECT_EQ(process.high(), !started_high);
    EXPECT_EQ(process.changes(), 1u);
    // [0.25, 1.25): all at the new level; then a change at 1.5 splits [1.25, 1.75) in two.
    EXPECT_DOUBLE_EQ(process.high_share(0.25, 1.25), started_high ? 0.0 : 1.0);
    process.change_at(1.5);
    EXPECT_DOUBLE_EQ(process.high_share(1.5, 2.0), started_high ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(flip_model::mixed_level(0.12, 0.55, 0.5), 0.335);
}

}  // namespace
