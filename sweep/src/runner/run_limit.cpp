#include "runner/run_limit.hpp"

#include <algorithm>
#include <cmath>

namespace sweep {
namespace {

std::chrono::milliseconds from_seconds(double seconds)
{
    // Bounded well inside what a poll() timeout and a steady_clock sum can carry.
    return std::chrono::milliseconds(std::llround(std::min(seconds, 1.0e9) * 1000.0));
}

}  // namespace

double unknown_latency_us(std::int64_t size)
{
    return 100.0 + static_cast<double>(size) / 10.0;
}

std::chrono::milliseconds RunLimit::job(std::int64_t loop, std::int64_t size) const
{
    if (option_) {
        return *option_;
    }
    // The round trip of this size, else of the nearest larger size measured (latency does not fall with the
    // size), else the largest smaller one scaled by the sizes (it grows at most in proportion), else a slow guess.
    double round_trip_us = 2.0 * unknown_latency_us(size);
    if (const auto above = round_trip_us_.lower_bound(size); above != round_trip_us_.end()) {
        round_trip_us = above->second;
    } else if (!round_trip_us_.empty()) {
        const auto &[known_size, known_us] = *round_trip_us_.rbegin();
        round_trip_us = known_us * std::max(1.0, static_cast<double>(size) / std::max<double>(known_size, 1.0));
    }
    const double timed_s = static_cast<double>(loop) * round_trip_us / 1e6;
    if (!launch_s_) {
        return from_seconds(std::chrono::duration<double>(first_launch_allowance).count() + limit_factor * timed_s);
    }
    return from_seconds(
        std::max(std::chrono::duration<double>(limit_floor).count(), limit_factor * (*launch_s_ + timed_s)));
}

std::chrono::milliseconds RunLimit::launch() const
{
    return job(0, 0);
}

void RunLimit::learn_job(std::int64_t loop, std::int64_t size, const JobResult &result)
{
    if (!result.ok()) {
        return;
    }
    const double round_trip_us = 2.0 * result.latency_us;
    round_trip_us_.emplace(size, round_trip_us);
    double launch_s = result.wall.count() - static_cast<double>(loop) * round_trip_us / 1e6;
    if (result.ended_after_result) {
        launch_s -= std::chrono::duration<double>(finalize_grace).count();
    }
    learn_launch(std::chrono::duration<double>(std::max(0.0, launch_s)));
}

void RunLimit::learn_launch(std::chrono::duration<double> wall)
{
    launch_s_ = std::max(launch_s_.value_or(0.0), wall.count());
}

std::string RunLimit::note() const
{
    if (option_) {
        return "";
    }
    return " (the default limit, from the launch time and the round trips expected; --timeout S sets another, "
           "--timeout 0 none)";
}

}  // namespace sweep
