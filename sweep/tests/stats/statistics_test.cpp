// The confidence interval of the median and the per-size summary, on samples whose answers can be worked out by
// hand: coverage of [x(k), x(n-k+1)] is 1 - 2 P(Binomial(n, 1/2) <= k-1).
#include "stats/statistics.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

struct IntervalCase {
    std::size_t n;
    std::size_t lower;
    std::size_t upper;
    double coverage;
};

void PrintTo(const IntervalCase &c, std::ostream *os)
{
    *os << "n=" << c.n;
}

class MedianIntervalTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(MedianIntervalTest, RanksAndCoverage)
{
    const IntervalCase c = GetParam();
    const sweep::MedianInterval interval = sweep::median_interval(c.n);
    EXPECT_EQ(interval.lower_rank, c.lower);
    EXPECT_EQ(interval.upper_rank, c.upper);
    EXPECT_NEAR(interval.coverage, c.coverage, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, MedianIntervalTest,
                         testing::Values(IntervalCase{0, 0, 0, 0.0},           // nothing measured
                                         IntervalCase{1, 1, 1, 0.0},           // one run: no interval worth the name
                                         IntervalCase{2, 1, 2, 0.5},           // 1 - 2/4
                                         IntervalCase{5, 1, 5, 0.9375},        // the default: [min, max], 1 - 2/32
                                         IntervalCase{6, 1, 6, 0.96875},       // first n reaching 95%
                                         IntervalCase{9, 2, 8, 0.9609375},     // 1 - 2 * 10/512
                                         IntervalCase{10, 2, 9, 0.978515625},  // 1 - 2 * 11/1024; k = 3 gives 0.890625
                                         IntervalCase{20, 6, 15, 0.958610535}),
                         [](const auto &info) { return fmt::format("n{}", info.param.n); });

struct SummaryCase {
    std::vector<double> samples;
    sweep::Summary expected;
};

void PrintTo(const SummaryCase &c, std::ostream *os)
{
    *os << c.samples.size() << " samples";
}

class SummaryTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, MinMedianMaxIntervalMeanAndDeviation)
{
    const SummaryCase c = GetParam();
    const sweep::Summary s = sweep::summarize(c.samples);
    EXPECT_EQ(s.count, c.expected.count);
    EXPECT_DOUBLE_EQ(s.min, c.expected.min);
    EXPECT_DOUBLE_EQ(s.median, c.expected.median);
    EXPECT_DOUBLE_EQ(s.max, c.expected.max);
    EXPECT_DOUBLE_EQ(s.ci_low, c.expected.ci_low);
    EXPECT_DOUBLE_EQ(s.ci_high, c.expected.ci_high);
    EXPECT_NEAR(s.ci_coverage, c.expected.ci_coverage, 1e-6);
    EXPECT_NEAR(s.mean, c.expected.mean, 1e-9);
    EXPECT_NEAR(s.stddev, c.expected.stddev, 1e-9) << "the sample standard deviation (n - 1)";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SummaryTest,
    testing::Values(SummaryCase{{}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                    SummaryCase{{2.5}, {1, 2.5, 2.5, 2.5, 2.5, 2.5, 0.0, 2.5, 0.0}},
                    // Unsorted input; five runs: the interval is the whole range.
                    SummaryCase{{0.30, 0.28, 0.35, 0.29, 0.31},
                                {5, 0.28, 0.30, 0.35, 0.28, 0.35, 0.9375, 0.306, 0.02701851217221258}},
                    // Even count: the median is the mean of the middle two.
                    SummaryCase{{4, 1, 3, 2}, {4, 1, 2.5, 4, 1, 4, 0.875, 2.5, 1.2909944487358056}},
                    // Ten runs with one outlier: the interval drops the extremes (ranks 2 and 9).
                    SummaryCase{{10, 11, 12, 13, 14, 15, 16, 17, 18, 99},
                                {10, 10, 14.5, 99, 11, 18, 0.978515625, 22.5, 27.003086243366084}}),
    [](const auto &info) { return fmt::format("case{}", info.index); });

}  // namespace
