// The tail of a window's single round trips, as the one-job programs report it when they time each round trip:
// how many were timed and the one-way latency (half the round trip) at the 50th, 90th, 99th, 99.9th and 99.99th
// percentile and at the maximum, in microseconds. On a result line it is a field after the benchmark's own,
// "SIZE<TAB>LATENCY<TAB>tails COUNT P50 P90 P99 P99.9 P99.99 MAX", so a line without it reads as before.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sweep {

struct RoundTripTails {
    static constexpr std::size_t points = 6;
    std::int64_t count = 0;
    std::array<double, points> one_way_us{};  // in the order of tail_keys

    bool operator==(const RoundTripTails &) const = default;
};

// The names of the points, as the JSON's `percentiles_us` keys them: "50", "90", "99", "99.9", "99.99", "max".
const std::array<std::string, RoundTripTails::points> &tail_keys();
// The probability each point stands for (the maximum as 1).
const std::array<double, RoundTripTails::points> &tail_probabilities();

// "tails COUNT P50 ... MAX", the figures with three decimals (nanoseconds).
std::string tails_field(const RoundTripTails &tails);

// Splits a result line "SIZE<TAB>LATENCY<TAB>tails ..." (its newline kept or not) into the benchmark's line
// "SIZE<TAB>LATENCY<TAB>\n" and its tails; a line without them is left whole, nullopt. Sets `why` (and returns
// nullopt, the line left whole) when the field is there but not a sound one: counts and figures that are not
// positive numbers, or percentiles that fall.
std::optional<RoundTripTails> split_tails(std::string &line, std::string &why);

}  // namespace sweep
