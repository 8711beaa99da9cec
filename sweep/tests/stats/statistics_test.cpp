// The confidence interval of the median and the per-size summary, on samples whose answers can be worked out by
// hand: coverage of [x(k), x(n-k+1)] is 1 - 2 P(Binomial(n, 1/2) <= k-1).
#include "stats/statistics.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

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

// The interval as it was first written: each coverage summed anew from i = 0, O(n^2) in all, the reference the
// quick one must equal to the last bit.
sweep::MedianInterval summed_anew(std::size_t n, double confidence)
{
    const auto below = [n](std::size_t k) {
        double total = 0.0;
        for (std::size_t i = 0; i <= k && i <= n; ++i) {
            total += std::exp(std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(i) + 1) -
                              std::lgamma(static_cast<double>(n - i) + 1) - static_cast<double>(n) * std::log(2.0));
        }
        return std::min(total, 1.0);
    };
    sweep::MedianInterval best{1, n, 1.0 - 2.0 * below(0)};
    for (std::size_t k = 2; 2 * k <= n + 1; ++k) {
        const double coverage = 1.0 - 2.0 * below(k - 1);
        if (coverage < confidence) {
            break;
        }
        best = {k, n - k + 1, coverage};
    }
    return best;
}

struct SameIntervalCase {
    std::size_t n;
    double confidence;
};

class MedianIntervalAsBefore : public testing::TestWithParam<SameIntervalCase> {};

// The same ranks and the same coverage, bit for bit, as summing each coverage anew: on both sides of the sample
// size from which the binomial's first terms vanish (1075), at the confidences the verbs and the looks use.
TEST_P(MedianIntervalAsBefore, RanksAndCoverageToTheLastBit)
{
    const SameIntervalCase c = GetParam();
    const sweep::MedianInterval quick = sweep::median_interval(c.n, c.confidence);
    const sweep::MedianInterval reference = summed_anew(c.n, c.confidence);
    EXPECT_EQ(quick.lower_rank, reference.lower_rank);
    EXPECT_EQ(quick.upper_rank, reference.upper_rank);
    EXPECT_EQ(quick.coverage, reference.coverage);
}

std::vector<SameIntervalCase> same_interval_cases()
{
    std::vector<SameIntervalCase> cases;
    for (std::size_t n :
         {1u, 2u, 3u, 5u, 6u, 9u, 21u, 64u, 100u, 1000u, 1074u, 1075u, 1076u, 1153u, 1154u, 1155u, 2000u, 4097u}) {
        for (double confidence : {0.0, 0.5, 0.95, 0.99, 0.9999999, 1.0, 1.5}) {
            cases.push_back({n, confidence});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, MedianIntervalAsBefore, testing::ValuesIn(same_interval_cases()),
                         [](const auto &info) { return fmt::format("case{}", info.index); });

// A sample of ten million: summed anew it would take hours; a bound no quadratic way meets.
TEST(MedianInterval, ALargeSampleTakesMoments)
{
    const auto started = std::chrono::steady_clock::now();
    const sweep::MedianInterval interval = sweep::median_interval(10000000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // 1.96 standard deviations (sqrt(n) / 2 = 1581) either side of the middle.
    EXPECT_NEAR(static_cast<double>(interval.lower_rank), 5000000.0 - 1.96 * 1581.1, 3.0);
    EXPECT_EQ(interval.upper_rank, 10000000u - interval.lower_rank + 1);
    EXPECT_GE(interval.coverage, 0.95);
    EXPECT_LT(interval.coverage, 0.9505);
}

// The intervals of a growing sample, as a plan's looks ask them: median_interval's ranks, its coverage within a
// few units of the last digit, at steps of one and of three and at confidences that change from look to look.
TEST(GrowingMedianInterval, AsMedianIntervalForEveryLook)
{
    for (std::size_t step : {1u, 3u, 7u}) {
        sweep::GrowingMedianInterval growing;
        std::mt19937 random(static_cast<unsigned>(step));
        std::uniform_real_distribution<double> budget(1e-9, 0.1);
        for (std::size_t n = 9; n < 20000; n += step) {
            const double confidence = 1.0 - budget(random);
            const sweep::MedianInterval walked = growing.at(n, confidence);
            const sweep::MedianInterval exact = sweep::median_interval(n, confidence);
            ASSERT_EQ(walked.lower_rank, exact.lower_rank) << "n " << n << " step " << step;
            ASSERT_EQ(walked.upper_rank, exact.upper_rank) << "n " << n << " step " << step;
            ASSERT_NEAR(walked.coverage, exact.coverage, 1e-11) << "n " << n << " step " << step;
        }
    }
}

// A size of a million runs summarised within seconds (the interval alone once took hours): the figures those of
// the sorted sample.
TEST(Summary, AMillionRunsTakeMoments)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latency(0.2, 0.3);
    std::vector<double> samples(1000000);
    for (double &sample : samples) {
        sample = latency(random);
    }
    const auto started = std::chrono::steady_clock::now();
    const sweep::Summary s = sweep::summarize(samples);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::sort(samples.begin(), samples.end());
    EXPECT_EQ(s.min, samples.front());
    EXPECT_EQ(s.max, samples.back());
    EXPECT_EQ(s.median, (samples[499999] + samples[500000]) / 2.0);
    EXPECT_EQ(s.ci_low, samples[499020 - 1]);
    EXPECT_EQ(s.ci_high, samples[500981 - 1]);
}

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
