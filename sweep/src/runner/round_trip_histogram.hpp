// The histogram of single round trips that the one-job programs keep when they time each round trip of a window,
// and the clock they read: no sample is stored, only a count per bucket, so a window of any length costs the same
// fixed memory and one clock read, one subtraction and one increment a round trip.
//
// Buckets are log-linear over whole clock ticks (nanoseconds): every value below 2^sub_bucket_bits has a bucket of
// its own; above that each power of two is cut into 2^sub_bucket_bits equal buckets, so a bucket is never wider
// than 1/128 of its lower bound. A percentile is reported as the middle of the bucket its rank falls in (kept
// within the smallest and largest value seen), so it is within max_relative_error (half a bucket, 1/256) of the
// value at that rank in the sorted list of every sample. The maximum is kept exactly.
#pragma once

#include <time.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "benchmark/round_trip_tails.hpp"

namespace sweep {

class RoundTripHistogram {
public:
    static constexpr int sub_bucket_bits = 7;
    static constexpr std::uint64_t sub_buckets = std::uint64_t{1} << sub_bucket_bits;
    static constexpr std::size_t bucket_count = sub_buckets * (64 - sub_bucket_bits + 1);
    // A reported percentile's largest error relative to the sorted list's value at its rank.
    static constexpr double max_relative_error = 1.0 / (2.0 * static_cast<double>(sub_buckets));

    RoundTripHistogram() : counts_(bucket_count, 0) {}

    static std::size_t bucket_of(std::uint64_t value)
    {
        if (value < sub_buckets) {
            return static_cast<std::size_t>(value);
        }
        const int exponent = std::bit_width(value) - 1;  // at least sub_bucket_bits
        const int shift = exponent - sub_bucket_bits;
        const std::uint64_t mantissa = value >> shift;  // in [sub_buckets, 2 * sub_buckets)
        return static_cast<std::size_t>(sub_buckets * static_cast<std::uint64_t>(shift + 1) + mantissa - sub_buckets);
    }

    // The smallest value of a bucket, and its width (the values it holds: lower .. lower + width - 1).
    static std::uint64_t bucket_lower(std::size_t bucket)
    {
        if (bucket < sub_buckets) {
            return bucket;
        }
        const std::uint64_t shift = bucket / sub_buckets - 1;
        const std::uint64_t mantissa = sub_buckets + bucket % sub_buckets;
        return mantissa << shift;
    }
    static std::uint64_t bucket_width(std::size_t bucket)
    {
        return bucket < sub_buckets ? 1 : std::uint64_t{1} << (bucket / sub_buckets - 1);
    }

    void record(std::uint64_t value)
    {
        ++counts_[bucket_of(value)];
        ++count_;
        max_ = std::max(max_, value);
        min_ = std::min(min_, value);
    }

    void merge(const RoundTripHistogram &other)
    {
        for (std::size_t i = 0; i < bucket_count; ++i) {
            counts_[i] += other.counts_[i];
        }
        count_ += other.count_;
        max_ = std::max(max_, other.max_);
        min_ = std::min(min_, other.min_);
    }

    void clear()
    {
        std::fill(counts_.begin(), counts_.end(), 0);
        count_ = 0;
        max_ = 0;
        min_ = UINT64_MAX;
    }

    std::uint64_t count() const { return count_; }
    std::uint64_t max() const { return max_; }

    // The value at rank ceil(p/100 * count) (at least the first) of the sorted samples, `p` in (0, 100]; 0 for an
    // empty histogram.
    double percentile(double p) const
    {
        if (count_ == 0) {
            return 0.0;
        }
        const double wanted = std::ceil(p / 100.0 * static_cast<double>(count_) - 1e-9);
        const std::uint64_t rank =
            std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::max(wanted, 1.0)), 1, count_);
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < bucket_count; ++i) {
            seen += counts_[i];
            if (seen >= rank) {
                const double middle =
                    static_cast<double>(bucket_lower(i)) + static_cast<double>(bucket_width(i) - 1) / 2.0;
                return std::clamp(middle, static_cast<double>(min_), static_cast<double>(max_));
            }
        }
        return static_cast<double>(max_);
    }

private:
    std::vector<std::uint64_t> counts_;
    std::uint64_t count_ = 0;
    std::uint64_t max_ = 0;
    std::uint64_t min_ = UINT64_MAX;
};

// A window's tails from the histogram of its round trips in nanoseconds: one-way, half of each, in microseconds.
inline RoundTripTails one_way_tails(const RoundTripHistogram &round_trips_ns)
{
    RoundTripTails tails;
    tails.count = static_cast<std::int64_t>(round_trips_ns.count());
    const auto &probabilities = tail_probabilities();
    for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
        const double ns = probabilities[i] >= 1.0 ? static_cast<double>(round_trips_ns.max())
                                                  : round_trips_ns.percentile(probabilities[i] * 100.0);
        tails.one_way_us[i] = ns / 2000.0;
    }
    return tails;
}

// The clock of single round trips: CLOCK_MONOTONIC in nanoseconds (a vDSO read, no system call, where the kernel's
// clock source is the TSC).
inline std::uint64_t round_trip_clock_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// What reading that clock costs and how finely it ticks, measured: the median time of one read over back-to-back
// reads, and the smallest step it was seen to make (with the resolution the kernel states).
struct ClockFacts {
    double read_cost_ns = 0.0;
    double smallest_step_ns = 0.0;
    double stated_resolution_ns = 0.0;
};

inline ClockFacts measure_round_trip_clock()
{
    constexpr int batches = 201, reads_per_batch = 1000;
    std::vector<double> costs;
    costs.reserve(batches);
    std::uint64_t smallest = UINT64_MAX;
    for (int b = 0; b < batches; ++b) {
        const std::uint64_t started = round_trip_clock_ns();
        std::uint64_t last = started;
        for (int i = 0; i < reads_per_batch; ++i) {
            const std::uint64_t now = round_trip_clock_ns();
            if (now > last) {
                smallest = std::min(smallest, now - last);
            }
            last = now;
        }
        costs.push_back(static_cast<double>(last - started) / reads_per_batch);
    }
    std::nth_element(costs.begin(), costs.begin() + batches / 2, costs.end());
    ClockFacts facts;
    facts.read_cost_ns = costs[batches / 2];
    facts.smallest_step_ns = smallest == UINT64_MAX ? 0.0 : static_cast<double>(smallest);
    timespec resolution;
    if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
        facts.stated_resolution_ns =
            static_cast<double>(resolution.tv_sec) * 1e9 + static_cast<double>(resolution.tv_nsec);
    }
    return facts;
}

}  // namespace sweep
