// The search of `steps` on crafted curves: the coarse sweep's candidates, the bisection and the step rule, with the
// machine's two habits that matter: noise in every window, and a level that flips for many windows at a time and
// moves every size alike.
#include "runner/step_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using sweep::StepOutcome;

// The shared memory course of this VM: flat, then the copy's bandwidth.
double smooth(std::int64_t size)
{
    return 0.5 + static_cast<double>(size) / 8000.0;
}

struct Step {
    std::int64_t at = 0;  // the first size at the step; 0 with no jump: none
    double jump_us = 0.0;
};

// A curve: the smooth course with steps, or a ramp of 2 us from 3000 to 3400 bytes, and the disturbances of the
// windows measured on it.
struct Curve {
    std::array<Step, 2> steps{};
    double noise_us = 0.0;  // uniform, each window
    double flip_us = 0.0;   // added to every window of a flipped stretch
    int flip_every = 0;     // windows a stretch lasts (0: no flips)
    bool ramp = false;

    double latency(std::int64_t size) const
    {
        double value = smooth(size);
        for (const Step &step : steps) {
            value += size >= step.at ? step.jump_us : 0.0;
        }
        if (ramp) {
            value += size < 3000 ? 0.0 : size > 3400 ? 2.0 : static_cast<double>(size - 3000) / 200.0;
        }
        return value;
    }
};

struct StepCase {
    std::string name;
    Curve curve;
    std::vector<std::int64_t> steps_at;  // the true first size of each step
    std::int64_t resolution = 1;
    std::int64_t from = 0;
    std::int64_t to = std::int64_t{4} << 20;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.name;
}

sweep::MeasureWindow windows_of(const Curve &curve, std::mt19937 &random, int &count)
{
    return [&curve, &random, &count](std::int64_t size) -> std::optional<double> {
        std::uniform_real_distribution<double> noise(-curve.noise_us, curve.noise_us);
        const bool flipped = curve.flip_every > 0 && (count / curve.flip_every) % 2 == 1;
        ++count;
        return curve.latency(size) + noise(random) + (flipped ? curve.flip_us : 0.0);
    };
}

class StepSearchTest : public testing::TestWithParam<StepCase> {};

TEST_P(StepSearchTest, NamesEachStepAtItsByte)
{
    const StepCase &c = GetParam();
    for (const unsigned seed : {1U, 2U, 3U}) {
        std::mt19937 random(seed);
        int count = 0;
        sweep::StepSearchSettings settings;
        settings.from = c.from;
        settings.to = c.to;
        settings.resolution = c.resolution;
        const sweep::StepSearch search = sweep::search_steps(settings, windows_of(c.curve, random, count));
        ASSERT_TRUE(search.complete);
        std::vector<std::int64_t> named;
        for (const sweep::FoundStep &step : search.steps) {
            if (step.outcome == StepOutcome::step) {
                EXPECT_LE(step.at_bytes - step.below_bytes, c.resolution) << step.below_bytes;
                named.push_back(step.at_bytes);
                // The true step lies between the two sizes named.
                bool holds = false;
                for (const std::int64_t at : c.steps_at) {
                    holds = holds || (step.below_bytes < at && at <= step.at_bytes);
                }
                EXPECT_TRUE(holds) << "seed " << seed << ": a step named at " << step.at_bytes;
                if (step.falls) {
                    EXPECT_LT(step.judgement.jump.ci_high, -settings.threshold);
                    EXPECT_LT(step.judgement.ratio.median, 1.0);
                    EXPECT_LT(step.judgement.at.median, step.judgement.below.median);
                } else {
                    EXPECT_GT(step.judgement.jump.ci_low, settings.threshold);
                    EXPECT_GT(step.judgement.ratio.median, 1.0);
                    EXPECT_GT(step.judgement.at.median, step.judgement.below.median);
                }
            }
        }
        EXPECT_EQ(named.size(), c.steps_at.size()) << "seed " << seed;
        if (c.resolution == 1) {
            EXPECT_EQ(named, c.steps_at) << "seed " << seed;
        }
        EXPECT_FALSE(search.curve.empty());
        EXPECT_EQ(search.curve.front().size, c.from);
        EXPECT_EQ(search.curve.back().size, c.to);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CraftedCurves, StepSearchTest,
    testing::Values(StepCase{"clean_step", {{{3000, 2.3}}}, {3000}},
                    StepCase{"step_inside_noise_and_flips", {{{3000, 2.3}}, 0.3, 0.45, 40}, {3000}},
                    StepCase{"step_among_the_bandwidth_slope", {{{100000, 3.0}}, 0.2, 0.45, 40}, {100000}},
                    StepCase{"no_step", {{}, 0.3, 0.45, 40}, {}},
                    StepCase{"jump_below_the_threshold", {{{3000, 0.1}}, 0.05, 0.45, 40}, {}},
                    StepCase{"two_steps_close_together", {{{{3000, 1.0}, {3500, 1.5}}}, 0.2, 0.45, 40}, {3000, 3500}},
                    StepCase{"fall_where_the_next_protocol_is_faster", {{{100000, -10.0}}, 0.2, 0.45, 40}, {100000}},
                    StepCase{"rise_and_fall", {{{{3000, 2.0}, {100000, -10.0}}}, 0.2, 0.45, 40}, {3000, 100000}},
                    StepCase{"step_at_the_first_byte", {{{1, 1.0}}, 0.1}, {1}},
                    StepCase{"resolution_of_eight_bytes", {{{20000, 2.0}}, 0.2, 0.45, 40}, {20000}, 8},
                    StepCase{"range_of_its_own", {{{5000, 2.0}}, 0.2}, {5000}, 1, 4096, 8192}),
    [](const testing::TestParamInfo<StepCase> &info) { return info.param.name; });

// A curve that rises over a span of sizes, not at one byte: never named, and said unclear or gone.
TEST(StepSearch, RampIsNotAStep)
{
    Curve curve;
    curve.noise_us = 0.1;
    curve.ramp = true;
    std::mt19937 random(7);
    int count = 0;
    const sweep::StepSearch search = sweep::search_steps({}, windows_of(curve, random, count));
    ASSERT_TRUE(search.complete);
    for (const sweep::FoundStep &step : search.steps) {
        EXPECT_NE(step.outcome, StepOutcome::step) << step.at_bytes;
        EXPECT_FALSE(step.reason.empty());
    }
}

// A window that fails stops the search where it is.
TEST(StepSearch, StopsAtAFailedWindow)
{
    int count = 0;
    const sweep::StepSearch search = sweep::search_steps({}, [&](std::int64_t) -> std::optional<double> {
        return ++count < 50 ? std::optional<double>(1.0) : std::nullopt;
    });
    EXPECT_FALSE(search.complete);
    EXPECT_EQ(count, 50);
}

// Each round in turn forwards and backwards, the figures kept in the order of the sizes.
TEST(StepSearch, RoundsAlternateTheirOrder)
{
    std::vector<std::int64_t> order;
    const auto rounds = sweep::measure_rounds({1, 2, 3}, 2, [&](std::int64_t size) -> std::optional<double> {
        order.push_back(size);
        return static_cast<double>(size);
    });
    ASSERT_TRUE(rounds);
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3, 3, 2, 1}));
    EXPECT_EQ(*rounds, (sweep::Rounds{{1, 2, 3}, {1, 2, 3}}));
}

}  // namespace
