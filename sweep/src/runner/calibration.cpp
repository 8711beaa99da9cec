/*
 * Turns measured latencies into loop counts, warm-up counts and job time estimates. Latencies come
 * in one way and in microseconds, so the functions that take one double it to get a round trip.
 * SizeCalibration holds the only state: learn() stores round trips, and predicted_loop() passes
 * them through predict_round_trip() and loop_for_window().
 */
#include "runner/calibration.hpp"

#include <algorithm>
#include <cmath>

namespace sweep {
namespace {

// A run whose timed window misses the aim by more than this factor re-calibrates its size once.
constexpr double window_tolerance = 3.0;

}  // namespace

std::int64_t warmup_round_trips(std::int64_t size, std::int64_t loop, std::optional<std::int64_t> fixed)
{
    if (fixed) {
        return *fixed;
    }
    // Rounded up, so 1 MiB gives 64 round trips, while 8 B would give 8388608 and is held to 1000.
    // A size of zero takes the cap instead of dividing by zero.
    const std::int64_t by_volume =
        std::min(warmup_volume_round_trips, size > 0 ? (warmup_volume + size - 1) / size : warmup_volume_round_trips);
    const auto by_time = static_cast<std::int64_t>(std::ceil(static_cast<double>(loop) * warmup_share));
    return std::max({min_warmup, by_volume, by_time});
}

std::int64_t timed_warmup_round_trips(std::int64_t size, std::int64_t loop, std::chrono::milliseconds window,
                                      std::optional<std::int64_t> fixed)
{
    if (fixed) {
        return *fixed;
    }
    const double mib =
        static_cast<double>(std::min(size, sweep_warmup_sizes_up_to)) / static_cast<double>(std::int64_t{1} << 20);
    const double warmup_ms =
        static_cast<double>(sweep_warmup_base.count()) + static_cast<double>(sweep_warmup_per_mib.count()) * mib;
    const double window_ms = static_cast<double>(std::max<std::int64_t>(window.count(), 1));
    // One round trip is taken to last window / loop. At 64 KiB the warm-up is 23.75 ms; with 1000
    // round trips in 100 ms that makes 237.5, rounded up to 238.
    const double round_trips = std::ceil(static_cast<double>(std::max<std::int64_t>(loop, 1)) * warmup_ms / window_ms);
    return std::max(min_warmup, static_cast<std::int64_t>(std::min(round_trips, 1e9)));
}

std::int64_t loop_for_window(double round_trip_us, std::chrono::milliseconds window, std::int64_t min_loop)
{
    const double window_us = std::chrono::duration<double, std::micro>(window).count();
    // Written as a negation so that NaN lands here too, along with the 0 that stands for an
    // unknown round trip.
    if (!(round_trip_us > 0.0)) {
        return std::max<std::int64_t>(min_loop, 1000);
    }
    const double loop = std::ceil(window_us / round_trip_us);
    // Capped before the cast, since converting a double too large for the integer is undefined.
    // `min_loop` must not exceed 1000000000, or the clamp's bounds cross. A 100 ms window at 3 us
    // gives 33334.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(loop, 1e9)), min_loop, 1000000000);
}

double predict_round_trip(const std::vector<MeasuredRoundTrip> &known, std::int64_t size)
{
    if (known.empty()) {
        return 0.0;
    }
    const MeasuredRoundTrip &last = known.back();
    // Latency grows at most in proportion to the size: an upper bound.
    const double bound =
        last.round_trip_us * std::max(1.0, static_cast<double>(size) / std::max<double>(last.size, 1.0));
    if (known.size() < 2 || size <= last.size) {
        return bound;
    }
    // The line through the last two sizes, between the last figure and the bound.
    const MeasuredRoundTrip &before = known[known.size() - 2];
    if (last.size <= before.size) {
        return bound;
    }
    // With 10 us at 1000 bytes and 14 us at 2000, size 4000 gives 22 us on the line, under the
    // bound of 28. If latency fell between the two sizes, the clamp returns the last figure.
    const double slope = (last.round_trip_us - before.round_trip_us) / static_cast<double>(last.size - before.size);
    const double line = last.round_trip_us + slope * static_cast<double>(size - last.size);
    return std::clamp(line, last.round_trip_us, bound);
}

bool misses_window(double latency_us, std::int64_t loop, std::chrono::milliseconds window)
{
    const double window_us = 2.0 * latency_us * static_cast<double>(loop);
    const double aim_us = std::chrono::duration<double, std::micro>(window).count();
    // A 100 ms aim accepts about 33.3 to 300 ms. A NaN latency fails both comparisons and so
    // counts as a miss.
    return !(window_us * window_tolerance >= aim_us && window_us <= aim_us * window_tolerance);
}

std::chrono::duration<double> launch_overhead(std::chrono::duration<double> wall, std::int64_t loop, std::int64_t skip,
                                              double latency_us)
{
    // At 50 us one way, 5000 round trips take 0.5 s, so a wall time of 1.5 s leaves 1 s of
    // overhead.
    const std::chrono::duration<double> round_trips(2.0 * latency_us * 1e-6 * static_cast<double>(loop + skip));
    return std::max(std::chrono::duration<double>(0), wall - round_trips);
}

std::chrono::duration<double> expected_job_time(std::chrono::duration<double> overhead, std::int64_t loop,
                                                std::int64_t skip, double latency_us)
{
    return overhead + std::chrono::duration<double>(2.0 * latency_us * 1e-6 * static_cast<double>(loop + skip));
}

std::int64_t SizeCalibration::predicted_loop(std::int64_t size) const
{
    // With nothing learned the prediction is 0, which loop_for_window() turns into 1000 round
    // trips.
    return loop_for_window(predict_round_trip(measured_, size), window_);
}

std::int64_t SizeCalibration::loop_for_latency(double latency_us) const
{
    return loop_for_window(2.0 * latency_us, window_);
}

void SizeCalibration::learn(std::int64_t size, double latency_us)
{
    // A repeated run of the latest size is ignored, so the two entries kept never come from the
    // same size in a row, which would leave no slope to draw.
    if (!measured_.empty() && measured_.back().size == size) {
        return;
    }
    measured_.push_back({size, 2.0 * latency_us});
    if (measured_.size() > 2) {
        measured_.erase(measured_.begin());
    }
}

}  // namespace sweep
