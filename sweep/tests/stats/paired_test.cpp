// The paired verdict on crafted pairs (base, new) as `ab` measures them: back to back, so that a flip of the
// machine between its levels (0.2 us and 0.65 us at 8 B) moves both figures of a pair.
#include "stats/paired.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sweep::Change;
using sweep::Pair;

// The base figures of a machine that flips: seven runs at the high level, five at the low one.
const std::vector<double> flipping = {0.66, 0.65, 0.21, 0.20, 0.67, 0.66, 0.22, 0.64, 0.21, 0.65, 0.20, 0.68};

// Pairs whose new figure is the base one times the factors, in turn.
std::vector<Pair> scaled(const std::vector<double> &base, const std::vector<double> &factors)
{
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < base.size(); ++i) {
        pairs.push_back({base[i], base[i] * factors[i % factors.size()]});
    }
    return pairs;
}

std::vector<Pair> shifted(const std::vector<double> &base, double added_us)
{
    std::vector<Pair> pairs;
    for (double figure : base) {
        pairs.push_back({figure, figure + added_us});
    }
    return pairs;
}

std::vector<Pair> with(std::vector<Pair> pairs, Pair extra)
{
    pairs.push_back(extra);
    return pairs;
}

struct PairedCase {
    std::string name;
    std::vector<Pair> pairs;
    Change verdict;
    double coverage;
};

void PrintTo(const PairedCase &c, std::ostream *os)
{
    *os << c.name;
}

class PairedTest : public testing::TestWithParam<PairedCase> {};

TEST_P(PairedTest, Verdict)
{
    const PairedCase &c = GetParam();
    const sweep::PairedComparison result = sweep::compare_pairs(c.pairs, 0.05);
    EXPECT_EQ(result.verdict, c.verdict) << result.reason;
    EXPECT_NEAR(result.coverage, c.coverage, 1e-6);
    EXPECT_LE(result.ratio_low, result.ratio);
    EXPECT_LE(result.ratio, result.ratio_high);
}

// Coverages: 12 pairs [x(3), x(10)] 96.1%; 11 pairs [x(2), x(10)] 98.8%; 6 pairs [min, max] 96.9%; 5 pairs 93.8%.
INSTANTIATE_TEST_SUITE_P(
    Table, PairedTest,
    testing::Values(
        PairedCase{"no_change", scaled(std::vector<double>(12, 0.66), {1.02, 0.98, 1.01, 0.99, 1.03, 0.97}),
                   Change::same, 0.961425781},
        // Figures that jump 3x between pairs, the same within each: the ratio stays near 1.
        PairedCase{"level_flip_on_both_sides", scaled(flipping, {1.02, 0.98, 1.01, 0.99}), Change::same, 0.961425781},
        // 3% slower, every pair alike: the interval is narrow, but inside the 5% band.
        PairedCase{"shift_below_the_threshold", scaled(flipping, {1.025, 1.03, 1.035}), Change::same, 0.961425781},
        // 0.17 us more one way: 26% at the high level, 85% at the low one.
        PairedCase{"regression", shifted(flipping, 0.17), Change::regressed, 0.961425781},
        PairedCase{"improvement", scaled(flipping, {0.78, 0.8, 0.82}), Change::improved, 0.961425781},
        // A pair measured across a flip (base at the high level, new at the low one) is outvoted by ten...
        PairedCase{"one_straddling_pair_outvoted",
                   with(scaled({0.66, 0.65, 0.21, 0.20, 0.67, 0.66, 0.22, 0.64, 0.21, 0.65}, {1.3}), {0.65, 0.25}),
                   Change::regressed, 0.98828125},
        // ...but not by five: six pairs reach 95% only with [min, max], which holds the straddling pair and so
        // reaches below the band as well as above it: no verdict (it was "same" while overlapping the band was).
        PairedCase{"one_straddling_pair_among_six", with(scaled({0.66, 0.65, 0.21, 0.20, 0.67}, {1.3}), {0.65, 0.25}),
                   Change::unclear, 0.96875},
        PairedCase{"too_few_pairs", scaled({0.66, 0.65, 0.21, 0.20, 0.67}, {2.0}), Change::unclear, 0.9375},
        PairedCase{"no_pairs", {}, Change::unclear, 0.0}),
    [](const auto &info) { return info.param.name; });

TEST(Paired, DifferenceIntervalHoldsTheAddedTime)
{
    const sweep::PairedComparison result = sweep::compare_pairs(shifted(flipping, 0.17), 0.05);
    EXPECT_NEAR(result.difference, 0.17, 1e-9);
    EXPECT_LE(result.difference_low, 0.17 + 1e-9);
    EXPECT_GE(result.difference_high, 0.17 - 1e-9);
    // The ratios of this sample: 0.17 / 0.64..0.68 and 0.17 / 0.20..0.22; the interval drops two at each end.
    EXPECT_NEAR(result.ratio_low, 1.0 + 0.17 / 0.66, 1e-9);
    EXPECT_NEAR(result.ratio_high, 1.0 + 0.17 / 0.21, 1e-9);
    EXPECT_EQ(result.reason, "lies above 1.050");
}

TEST(Paired, TooFewPairsSayHowManyWouldDo)
{
    const sweep::PairedComparison result = sweep::compare_pairs(scaled({0.66, 0.65, 0.21, 0.20, 0.67}, {2.0}), 0.05);
    EXPECT_EQ(result.reason, "5 pairs reach 93.8%, below 95.0%: 6 pairs needed");
    EXPECT_NEAR(result.ratio, 2.0, 1e-9);  // the figures are still given
}

}  // namespace
