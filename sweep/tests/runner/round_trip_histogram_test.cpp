// The histogram of single round trips: its buckets' bounds, a merge, and percentiles against the sorted list of
// every sample, within the error it states.
#include "runner/round_trip_histogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using sweep::RoundTripHistogram;

class BucketBoundsTest : public testing::TestWithParam<std::uint64_t> {};

// Every value lies in its bucket, the bucket is at most 1/128 of its lower bound wide, and the buckets tile the
// numbers: the next bucket starts where this one ends.
TEST_P(BucketBoundsTest, ValueLiesInANarrowBucket)
{
    const std::uint64_t value = GetParam();
    const std::size_t bucket = RoundTripHistogram::bucket_of(value);
    ASSERT_LT(bucket, RoundTripHistogram::bucket_count);
    const std::uint64_t lower = RoundTripHistogram::bucket_lower(bucket);
    const std::uint64_t width = RoundTripHistogram::bucket_width(bucket);
    EXPECT_LE(lower, value);
    EXPECT_LE(value - lower, width - 1);
    if (lower > 0) {
        EXPECT_LE(static_cast<double>(width - 1), static_cast<double>(lower) / 128.0);
    }
    if (bucket + 1 < RoundTripHistogram::bucket_count) {
        EXPECT_EQ(RoundTripHistogram::bucket_lower(bucket + 1), lower + width);
        EXPECT_EQ(RoundTripHistogram::bucket_of(lower + width), bucket + 1);
    }
    EXPECT_EQ(RoundTripHistogram::bucket_of(lower), bucket);
}

INSTANTIATE_TEST_SUITE_P(Table, BucketBoundsTest,
                         testing::Values(0, 1, 127, 128, 129, 255, 256, 257, 511, 512, 1000, 1023, 1024, 65535, 65536,
                                         1000000, 123456789, std::uint64_t{1} << 40, (std::uint64_t{1} << 63) - 1,
                                         std::uint64_t{1} << 63, UINT64_MAX));

// A named way to draw samples.
struct SampleCase {
    std::string name;
    std::function<std::vector<std::uint64_t>()> samples;
};

std::vector<std::uint64_t> draw(std::size_t n, const std::function<std::uint64_t(std::mt19937_64 &)> &one)
{
    std::mt19937_64 random(29);
    std::vector<std::uint64_t> out(n);
    for (auto &value : out) {
        value = one(random);
    }
    return out;
}

class PercentileTest : public testing::TestWithParam<SampleCase> {};

// Each percentile is within half a bucket of the sorted list's value at rank ceil(p/100 * n); the maximum is exact.
TEST_P(PercentileTest, MatchesTheSortedListWithinTheStatedError)
{
    std::vector<std::uint64_t> samples = GetParam().samples();
    RoundTripHistogram histogram;
    for (const auto value : samples) {
        histogram.record(value);
    }
    std::sort(samples.begin(), samples.end());
    ASSERT_EQ(histogram.count(), samples.size());
    EXPECT_EQ(histogram.max(), samples.back());
    for (const double p : {1.0, 50.0, 90.0, 99.0, 99.9, 99.99, 100.0}) {
        const auto rank =
            std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(p / 100.0 * samples.size() - 1e-9)));
        const double exact = static_cast<double>(samples[rank - 1]);
        EXPECT_NEAR(histogram.percentile(p), exact, exact * RoundTripHistogram::max_relative_error + 1e-9)
            << "p" << p << " of " << samples.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PercentileTest,
    testing::Values(SampleCase{"One", [] { return std::vector<std::uint64_t>{700}; }},
                    SampleCase{"Constant", [] { return std::vector<std::uint64_t>(1000, 412); }},
                    SampleCase{"SmallExact", [] { return draw(5000, [](auto &r) { return 1 + r() % 120; }); }},
                    SampleCase{"Uniform", [] { return draw(20000, [](auto &r) { return 300 + r() % 700; }); }},
                    SampleCase{"Exponential",
                               [] {
                                   return draw(50000, [](auto &r) {
                                       return static_cast<std::uint64_t>(400.0 +
                                                                         std::exponential_distribution<>(1e-3)(r));
                                   });
                               }},
                    // A delay on every 500th round trip: the tail a delaying layer leaves.
                    SampleCase{"RareSpikes",
                               [] {
                                   std::vector<std::uint64_t> out;
                                   for (int i = 0; i < 100000; ++i) {
                                       out.push_back(i % 500 == 499 ? 40600 + i % 7 : 600 + i % 13);
                                   }
                                   return out;
                               }},
                    SampleCase{"Wide",
                               [] { return draw(10000, [](auto &r) { return std::uint64_t{1} << (r() % 50); }); }}),
    [](const auto &info) { return info.param.name; });

// Merging two histograms gives what recording both lists into one gives.
TEST(RoundTripHistogramTest, MergeEqualsRecordingBoth)
{
    RoundTripHistogram first, second, both;
    for (std::uint64_t i = 0; i < 3000; ++i) {
        const std::uint64_t a = 500 + i % 37, b = 2000 + (i * 7919) % 50000;
        first.record(a);
        second.record(b);
        both.record(a);
        both.record(b);
    }
    first.merge(second);
    EXPECT_EQ(first.count(), both.count());
    EXPECT_EQ(first.max(), both.max());
    for (const double p : {50.0, 90.0, 99.0, 99.9, 99.99}) {
        EXPECT_EQ(first.percentile(p), both.percentile(p)) << "p" << p;
    }
    first.clear();
    EXPECT_EQ(first.count(), 0u);
    EXPECT_EQ(first.percentile(50.0), 0.0);
}

// The clock moves forward and costs something measurable but small.
TEST(RoundTripHistogramTest, ClockFactsAreMeasured)
{
    const sweep::ClockFacts facts = sweep::measure_round_trip_clock();
    EXPECT_GT(facts.read_cost_ns, 0.0);
    EXPECT_LT(facts.read_cost_ns, 100000.0);
    EXPECT_GT(facts.smallest_step_ns, 0.0);
}

}  // namespace
