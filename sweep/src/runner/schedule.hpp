// The order of the runs, for every measuring verb. Interleaved (the default): one run of every item per pass, so a
// disturbance of a few seconds touches one run of many items, which their medians ignore, instead of every run of
// a few; optionally the passes between the first and the last take the items in a random order, so that a
// disturbance that comes back every few seconds cannot meet the same items pass after pass. Sequential: each
// item's runs back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace sweep {

enum class RunOrder { interleaved, sequential };

struct ScheduledRun {
    std::size_t item = 0;  // index into the verb's items (sizes, pairs)
    int run = 0;           // the item's run number, from 1, counting the runs it already has
};

struct ScheduleRequest {
    std::vector<int> done;  // runs each item already has (a resumed matrix); its size is the number of items
    int repeats = 1;        // runs each item needs in all
    RunOrder order = RunOrder::interleaved;
    bool shuffle_middle_passes = false;
    std::uint32_t seed = 0;  // for the shuffle
};

std::vector<ScheduledRun> build_schedule(const ScheduleRequest &request);

// The order of `ab`, two variants measured in pairs: `passes` passes over the items, each pass taking every item
// once, and each item's two runs back to back, so that both runs of a pair meet the machine in the same state.
// The first pass goes up the items in order (a size's loop is predicted from the sizes below it); the later passes
// take them in a random order, and within every pair a coin says which side runs first, so that neither a
// disturbance that comes back now and then nor a warmer second run can favour one side.
struct ScheduledPair {
    std::size_t item = 0;
    int pass = 0;            // from 1
    bool new_first = false;  // the new side runs first
};

std::vector<ScheduledPair> build_pair_schedule(std::size_t items, int passes, std::uint32_t seed);

// The same order one pass at a time, for `ab`'s further passes over the sizes still unclear: each pass takes the
// items it is given (the first pass in that order, the later ones shuffled) with a coin per pair, from one random
// sequence, so that passes over all the items are build_pair_schedule's. The same seed and the same items per pass
// give the same order again (a resumed `ab`).
class PairOrder {
public:
    explicit PairOrder(std::uint32_t seed);
    std::vector<ScheduledPair> pass(std::vector<std::size_t> items, int pass);

private:
    std::mt19937 random_;
    std::bernoulli_distribution coin_{0.5};
};

// The order of a matrix whose disjoint pairs are measured at once: rounds, each a set of pairs of which no two share
// a node, every run of a round started together. A pass is a round-robin tournament over the nodes (the circle
// method): N - 1 rounds of N / 2 pairs for N nodes, N rounds with one node resting each for N odd, every pair met
// exactly once; a round of more than `at_once` pairs is cut into rounds of at most `at_once`. The first pass takes
// the nodes in the order given, each later pass in another order (fixed by the pass), so that a pair is not
// measured beside the same pairs pass after pass. Sequential: one pass, each pair's missing runs back to back
// within its round. With `at_once` 1 the rounds are build_schedule's runs, one a round.
struct MatrixRound {
    int pass = 0;                    // from 1
    int round = 0;                   // from 1, within its pass
    std::vector<ScheduledRun> runs;  // at most `at_once` items, no node twice; an item's runs in their order
};

struct RoundRequest {
    std::size_t nodes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // item i joins nodes pairs[i] (every pair of them)
    std::vector<int> done;                                   // runs each item already has
    int repeats = 1;
    RunOrder order = RunOrder::interleaved;
    std::size_t at_once = 1;
    // The tournament's rounds even with `at_once` 1 (cut to one pair each), so that each pass takes the pairs in
    // another order: the one-job engine's schedule, which nothing ties to the order of the pairs.
    bool tournament = false;
};

std::vector<MatrixRound> build_rounds(const RoundRequest &request);

// The rounds a tournament over `nodes` nodes has, `at_once` pairs at a time: N - 1 for N even, N for N odd, each
// cut into ceil(N / 2 / at_once).
std::size_t rounds_per_pass(std::size_t nodes, std::size_t at_once);

}  // namespace sweep
