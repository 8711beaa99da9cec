// The verdict on saved sweeps, from crafted files: several sweeps a side are judged on the spread of their
// medians; a single sweep a side only where its runs show one level and enough of them for the coverage.
#include "stats/between_sweeps.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sweep::Change;
using Sweeps = std::vector<std::vector<double>>;

struct ShiftCase {
    std::size_t m;
    std::size_t n;
    std::size_t lower;
    std::size_t upper;
    double coverage;
};

void PrintTo(const ShiftCase &c, std::ostream *os)
{
    *os << c.m << " and " << c.n;
}

class ShiftIntervalTest : public testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftIntervalTest, RanksAndCoverage)
{
    const ShiftCase c = GetParam();
    const sweep::ShiftInterval interval = sweep::shift_interval(c.m, c.n);
    EXPECT_EQ(interval.lower_rank, c.lower);
    EXPECT_EQ(interval.upper_rank, c.upper);
    EXPECT_NEAR(interval.coverage, c.coverage, 1e-9);
}

// Coverage 1 - 2 P(U <= k-1); [D(1), D(mn)] misses only when every x lies above every y or below: 2 / C(m+n, m).
INSTANTIATE_TEST_SUITE_P(Table, ShiftIntervalTest,
                         testing::Values(ShiftCase{0, 3, 0, 0, 0.0},               // a side without sweeps
                                         ShiftCase{1, 4, 1, 4, 0.6},               // 1 - 2/5
                                         ShiftCase{2, 2, 1, 4, 2.0 / 3.0},         // 1 - 2/6
                                         ShiftCase{3, 3, 1, 9, 0.9},               // 1 - 2/20
                                         ShiftCase{3, 5, 1, 15, 27.0 / 28.0},      // 1 - 2/56
                                         ShiftCase{4, 4, 1, 16, 34.0 / 35.0},      // 1 - 2/70
                                         ShiftCase{5, 5, 3, 23, 244.0 / 252.0},    // P(U <= 2) = 4/252
                                         ShiftCase{10, 10, 24, 77, 0.956742947}),  // U's 5% two-sided point 23
                         [](const auto &info) { return fmt::format("m{}_n{}", info.param.m, info.param.n); });

// Runs of one sweep at 1 MiB, 30% apart from fastest to slowest, in us.
const std::vector<double> large = {100, 112, 104, 125, 108, 118, 101, 130, 115, 106};
// Runs at 8 B on this VM: at its high level, at its low level, and flipping between them.
const std::vector<double> high = {0.66, 0.65, 0.67, 0.64, 0.68, 0.66, 0.65, 0.69, 0.66, 0.67};
const std::vector<double> low = {0.21, 0.20, 0.22, 0.21, 0.20, 0.21, 0.22, 0.20, 0.21, 0.21};
const std::vector<double> flipping = {0.21, 0.66, 0.20, 0.65, 0.67, 0.22, 0.66, 0.64, 0.21, 0.65};

std::vector<double> times(const std::vector<double> &runs, double factor, std::size_t count = 100)
{
    std::vector<double> scaled;
    for (std::size_t i = 0; i < runs.size() && i < count; ++i) {
        scaled.push_back(runs[i] * factor);
    }
    return scaled;
}

// One sweep of `large` per factor: sweeps whose medians lie that far apart.
Sweeps sweeps_at(const std::vector<double> &factors)
{
    Sweeps sweeps;
    for (double factor : factors) {
        sweeps.push_back(times(large, factor));
    }
    return sweeps;
}

struct SweepsCase {
    std::string name;
    Sweeps base;
    Sweeps now;
    double confidence;
    Change verdict;
    std::string reason;  // a part of the reason
};

void PrintTo(const SweepsCase &c, std::ostream *os)
{
    *os << c.name;
}

class CompareSweepsTest : public testing::TestWithParam<SweepsCase> {};

TEST_P(CompareSweepsTest, VerdictAndReason)
{
    const SweepsCase &c = GetParam();
    const sweep::SweepsComparison result = sweep::compare_sweeps(c.base, c.now, 0.05, c.confidence);
    EXPECT_EQ(result.verdict, c.verdict) << result.reason;
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompareSweepsTest,
    testing::Values(
        // Several sweeps a side: their medians are the samples.
        SweepsCase{"several_same", sweeps_at({1.0, 1.01, 0.99, 1.005}), sweeps_at({1.005, 0.995, 1.01, 1.0}), 0.95,
                   Change::same, "lies inside 0.950 to 1.050"},
        // Sweeps 10% apart: an interval that reaches over the band's edges is no verdict (it was "same" while
        // overlapping the band was).
        SweepsCase{"several_spread_over_the_band", sweeps_at({1.0, 1.1, 0.95, 1.05}),
                   sweeps_at({1.02, 0.97, 1.08, 1.01}), 0.95, Change::unclear, "more sweeps a side needed"},
        SweepsCase{"several_doubled", sweeps_at({1.0, 1.1, 0.95, 1.05}), sweeps_at({2.04, 1.94, 2.16, 2.02}), 0.95,
                   Change::regressed, "lies above 1.050"},
        // Whole sweeps at one level or the other, on both sides: the medians spread 3x and carry no verdict (it was
        // "same" while overlapping the band was).
        SweepsCase{"several_at_either_level",
                   {low, high, high, low},
                   {high, low, high, high},
                   0.95,
                   Change::unclear,
                   "more sweeps a side needed"},
        SweepsCase{"three_and_three_too_few", sweeps_at({1.0, 1.1, 0.95}), sweeps_at({2.04, 1.94, 2.16}), 0.95,
                   Change::unclear, "3 and 3 sweeps reach 90.0% coverage, below 95.0%; 4 a side reach it"},
        // A single sweep a side: judged on its runs, where they show one level.
        SweepsCase{"single_base_flips",
                   {flipping},
                   {high},
                   0.95,
                   Change::unclear,
                   "base shows two levels, 0.210 us x4 and 0.655 us x6"},
        SweepsCase{"single_new_flips", {high}, {flipping}, 0.95, Change::unclear, "new shows two levels"},
        // Within 1%, but each median's interval spans 0.65 to 0.67: the ratio's interval reaches over 1.05 (it was
        // "same" while overlapping the band was).
        SweepsCase{"single_same_level",
                   {high},
                   {times(high, 1.01)},
                   0.95,
                   Change::unclear,
                   "reaches 1.057: more runs or sweeps needed"},
        SweepsCase{"single_doubled", {large}, {times(large, 2.0)}, 0.95, Change::regressed, "lies above 1.050"},
        SweepsCase{"single_halved", {large}, {times(large, 0.5)}, 0.95, Change::improved, "lies below 0.950"},
        // Five runs (the default sweep) reach 93.75% for the median: a verdict at 90%, none at 95%.
        SweepsCase{"five_runs_at_95",
                   {times(large, 1.0, 5)},
                   {times(large, 2.0, 5)},
                   0.95,
                   Change::unclear,
                   "base: the median's interval of 5 runs reaches 93.8%, below 95.0%"},
        SweepsCase{
            "five_runs_at_90", {times(large, 1.0, 5)}, {times(large, 2.0, 5)}, 0.90, Change::regressed, "lies above"},
        // The case one sweep a side cannot see: each sweep wholly at a different level of the machine.
        SweepsCase{"single_sweeps_at_two_levels", {low}, {high}, 0.95, Change::regressed, "lies above"},
        SweepsCase{"single_too_few_runs",
                   {times(large, 1.0, 3)},
                   {times(large, 2.0, 3)},
                   0.95,
                   Change::unclear,
                   "base: 3 runs, too few to tell levels (4 needed)"},
        // One sweep against several: the several are pooled, and their levels show.
        SweepsCase{"one_against_several", {high}, {high, low, high}, 0.95, Change::unclear, "new shows two levels"},
        SweepsCase{"no_runs_on_a_side", {{}}, {high}, 0.95, Change::unclear, "no runs on the base side"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
