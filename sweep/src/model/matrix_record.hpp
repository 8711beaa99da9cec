// The runs of one pair in a matrix, and what a matrix hands its reporters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/round_trip_tails.hpp"

namespace sweep {

struct PairRun {
    std::int64_t loop = 0;
    double latency_us = 0.0;
    bool ended_after_result = false;  // the job did not end after its result line and was ended (figure kept)
    std::int64_t skip = 10;           // the untimed round trips before the timed ones
    std::size_t line = 0;             // where it was read from, for messages (0: measured now)
    // Where it was in the schedule of the matrix that measured it, both from 1 (0: not known, read from a CSV):
    // the pass, and the round within the pass (the runs of one round were measured at the same time).
    int pass = 0;
    int round = 0;
    // Its single round trips, with matrix --tails (JSON only): held apart, so that a run without them (a cluster's
    // millions) costs a pointer, not the tails' room.
    std::shared_ptr<const RoundTripTails> tails = nullptr;
};

// The tails as a run keeps them (none: null).
inline std::shared_ptr<const RoundTripTails> kept_tails(const std::optional<RoundTripTails> &tails)
{
    return tails ? std::make_shared<const RoundTripTails>(*tails) : nullptr;
}

struct PairRecord {
    std::string a;  // where rank 0 ran: a core number or a host name
    std::string b;  // where rank 1 ran
    std::int64_t size = 0;
    std::vector<PairRun> runs;

    double median_us() const;
};

// What a matrix hands its reporters: one run of a pair (read from the resumed file, or measured now), a pair that
// could not be placed, or a run that failed.
struct MatrixRecord {
    std::size_t pair_index = 0;  // the pair's place in the matrix
    PairRecord pair;             // its runs so far; a run record's run is the last
    bool earlier = false;        // read from the resumed file, not measured now
    std::string unplaced;        // why the pair could not be placed; empty for a run
    std::string failed;          // why a run of the pair failed (it gets no run after); empty for a run
    // Where the pair's unplaced or failed run was in the schedule (runner/schedule.hpp), both from 1; 0: unknown.
    int pass = 0;
    int round = 0;

    bool is_run() const { return unplaced.empty() && failed.empty(); }
};

// The record of the pair {a, b} in either order, or nullptr.
const PairRecord *find_pair(const std::vector<PairRecord> &pairs, const std::string &a, const std::string &b);

// The most nodes a matrix pairs, given or read from a file: 8,386,560 pairs, each a record, a cell of the heatmap and a
// row of the table (a file's list of 20,000 nodes would otherwise ask for 200 million).
inline constexpr std::size_t most_matrix_nodes = 4096;

// Every unordered pair of `count` nodes by their index, each once, the earlier node first: 3 gives (0, 1), (0, 2),
// (1, 2). A matrix's pairs are in this order.
std::vector<std::pair<std::size_t, std::size_t>> unordered_index_pairs(std::size_t count);

// The same pairs of the nodes themselves: {a, b, c} gives (a, b), (a, c), (b, c).
std::vector<std::pair<std::string, std::string>> unordered_pairs(const std::vector<std::string> &nodes);

}  // namespace sweep
