// The time limit of each job a measuring verb starts. --timeout S fixes it and --timeout 0 lifts it; by default it
// follows from what the job is expected to take: the launch time (measured on the first jobs) plus its timed round
// trips, times a generous factor, and never less than a floor, so that a job that hangs is stopped while one that
// is merely slow is left to finish.
#pragma once

#include "benchmark/benchmark_job.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace sweep {

// The rule of the default limit.
inline constexpr double limit_factor = 10.0;                       // times the expected duration
inline constexpr std::chrono::seconds limit_floor{30};             // never less
inline constexpr std::chrono::seconds first_launch_allowance{60};  // the launch time before one is measured
// The one-way latency assumed of a size before anything near it is measured: slow for any link (100 us, and 10
// bytes per microsecond).
double unknown_latency_us(std::int64_t size);

class RunLimit {
public:
    // `option`: --timeout as read (nullopt when not given: the default limit; zero: none).
    explicit RunLimit(std::optional<std::chrono::milliseconds> option) : option_(option) {}

    // The limit of a benchmark job of `loop` round trips of `size` bytes (zero: none).
    std::chrono::milliseconds job(std::int64_t loop, std::int64_t size) const;
    // The limit of a job that only launches (the placement probe).
    std::chrono::milliseconds launch() const;
    // Learns from a finished job: its size's round trip, and the launch time (its wall time less its round trips).
    void learn_job(std::int64_t loop, std::int64_t size, const JobResult &result);
    // Learns the launch time from a job that only launched.
    void learn_launch(std::chrono::duration<double> wall);
    // Said after "no end after 30.0 s; the job was stopped" when the limit was the default one; "" otherwise.
    std::string note() const;

private:
    std::optional<std::chrono::milliseconds> option_;
    std::optional<double> launch_s_;
    std::map<std::int64_t, double> round_trip_us_;  // the first figure of each size measured
};

}  // namespace sweep
