// --loop auto: the loop count that fills a timed window, for every measuring verb. The sweep calibrates its first
// size by a short run, predicts each later size from the last two measured, and re-calibrates a size once when its
// first run misses the window by far; the matrix sets one count for all pairs from a short trial on the first.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sweep {

// Round trips of the short run that calibrates a sweep's first size (its figure is not kept).
inline constexpr std::int64_t first_size_loop = 100;

// Round trips of the matrix's trial run on its first pair (its figure is not kept).
inline constexpr std::int64_t matrix_trial_loop = 200;

// A round trip measured at one size, in microseconds.
struct MeasuredRoundTrip {
    std::int64_t size = 0;
    double round_trip_us = 0.0;
};

// The untimed warm-up before a run's timed window. `run` warms up by time: sweep_warmup_base plus
// sweep_warmup_per_mib for every MiB of the message up to sweep_warmup_sizes_up_to (20 ms at 8 B, 24 ms at
// 64 KiB, 80 ms from 1 MiB up). The first round trips of a large message are slower (pages touched and buffers
// registered for the first time), and a large message settles only after tens of milliseconds of them, more than
// a few round trips give it (docs/figures.md, against NetPIPE: the warm-up). A count fixed for all sizes cannot do
// this, nor can a volume (moving a given number of bytes takes longest at small sizes, which need it least).
inline constexpr std::chrono::milliseconds sweep_warmup_base{20};
inline constexpr std::chrono::milliseconds sweep_warmup_per_mib{60};
inline constexpr std::int64_t sweep_warmup_sizes_up_to = 1 << 20;

// `ab` compares two sides measured alike, back to back, so a bias of the warm-up falls on both; it warms up by
// volume, which costs less: enough round trips to send warmup_volume bytes each way, up to
// warmup_volume_round_trips of them (so small messages stay cheap), and at least warmup_share of the timed round
// trips, never fewer than min_warmup.
inline constexpr std::int64_t warmup_volume = std::int64_t{64} << 20;
inline constexpr std::int64_t warmup_volume_round_trips = 1000;
inline constexpr double warmup_share = 0.25;
inline constexpr std::int64_t min_warmup = 10;

// `ab`'s warm-up round trips for a run of `loop` timed round trips of `size` bytes; `fixed` (--skip N) overrides.
std::int64_t warmup_round_trips(std::int64_t size, std::int64_t loop, std::optional<std::int64_t> fixed = {});

// `run`'s warm-up round trips for a run of `loop` timed round trips of `size` bytes that aims at `window`: the
// warm-up time at the round trip the window implies (window / loop), at least min_warmup; `fixed` (--skip N)
// overrides.
std::int64_t timed_warmup_round_trips(std::int64_t size, std::int64_t loop, std::chrono::milliseconds window,
                                      std::optional<std::int64_t> fixed = {});

// The round trip expected at `size` (above the sizes known), from the last one or two measured: the line through
// the last two, kept between the last figure and that figure scaled by the ratio of the sizes (latency grows at
// most in proportion to the size). 0 when nothing is known.
double predict_round_trip(const std::vector<MeasuredRoundTrip> &known, std::int64_t size);

// Round trips for a timed window of `window`, given the time one round trip is expected to take; at least
// `min_loop`.
std::int64_t loop_for_window(double round_trip_us, std::chrono::milliseconds window, std::int64_t min_loop = 10);

// The recalibration rule: a run of `loop` round trips at `latency_us` one way whose timed window misses `window`
// by more than a factor of three.
bool misses_window(double latency_us, std::int64_t loop, std::chrono::milliseconds window);

// What a job of the benchmark costs beyond its round trips (the launch, MPI_Init and MPI_Finalize), from one job
// of `loop` timed and `skip` untimed round trips at `latency_us` one way that took `wall`; never below zero.
std::chrono::duration<double> launch_overhead(std::chrono::duration<double> wall, std::int64_t loop, std::int64_t skip,
                                              double latency_us);

// The time a job of `loop` timed and `skip` untimed round trips at `latency_us` one way is expected to take.
std::chrono::duration<double> expected_job_time(std::chrono::duration<double> overhead, std::int64_t loop,
                                                std::int64_t skip, double latency_us);

// The sweep's memory of the last two sizes measured, from which the next size's loop is predicted.
class SizeCalibration {
public:
    explicit SizeCalibration(std::chrono::milliseconds window) : window_(window) {}

    // Nothing measured yet: the size needs a calibrating run of first_size_loop round trips.
    bool knows_nothing() const { return measured_.empty(); }
    // The loop predicted for `size` from the sizes measured.
    std::int64_t predicted_loop(std::int64_t size) const;
    // The loop that fills the window at this one-way latency (0: unknown, a failed calibrating run).
    std::int64_t loop_for_latency(double latency_us) const;
    // Remembers a size's first figure.
    void learn(std::int64_t size, double latency_us);

private:
    std::chrono::milliseconds window_;
    std::vector<MeasuredRoundTrip> measured_;
};

}  // namespace sweep
