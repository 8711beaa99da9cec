/*
 * Turns counts of runs still needed into ordered lists of runs, without launching anything itself.
 * Single-item schedules come from build_schedule, which build_rounds also uses when pairs are
 * taken one at a time without the tournament; otherwise build_rounds walks the tournament's
 * meetings and keeps the pairs that still lack runs. PairOrder carries one random sequence from
 * pass to pass, so its passes must be asked for in the same sequence to be reproduced. The other
 * functions keep no state between calls.
 */
#include "runner/schedule.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

namespace sweep {

std::vector<ScheduledRun> build_schedule(const ScheduleRequest &request)
{
    const std::size_t count = request.done.size();
    // Clamped at zero, so an item that already has more runs than `repeats` asks for none.
    const auto missing = [&](std::size_t i) { return std::max(0, request.repeats - request.done[i]); };
    std::vector<ScheduledRun> schedule;
    if (request.order == RunOrder::sequential) {
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 1; k <= missing(i); ++k) {
                schedule.push_back({i, request.done[i] + k});
            }
        }
        return schedule;
    }
    std::mt19937 shuffle_with(request.seed);
    for (int pass = 0; pass < request.repeats; ++pass) {
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < count; ++i) {
            // An item takes part in as many passes as it lacks runs, from the first pass on. With
            // repeats 5 and 3 runs done it lacks 2, so it joins passes 0 and 1 as runs 4 and 5.
            if (missing(i) > pass) {
                items.push_back(i);
            }
        }
        // Passes count from 0 here: with repeats 5, passes 1, 2 and 3 are shuffled, while with
        // repeats 1 or 2 none is.
        if (request.shuffle_middle_passes && pass > 0 && pass + 1 < request.repeats) {
            std::shuffle(items.begin(), items.end(), shuffle_with);
        }
        for (std::size_t i : items) {
            schedule.push_back({i, request.done[i] + pass + 1});
        }
    }
    return schedule;
}

PairOrder::PairOrder(std::uint32_t seed) : random_(seed) {}

std::vector<ScheduledPair> PairOrder::pass(std::vector<std::size_t> items, int pass)
{
    // Passes count from 1 here, unlike in build_schedule. The first pass skips the shuffle but
    // still draws its coins from `random_`, which moves the sequence on for the next pass.
    if (pass > 1) {
        std::shuffle(items.begin(), items.end(), random_);
    }
    std::vector<ScheduledPair> schedule;
    for (std::size_t i : items) {
        schedule.push_back({i, pass, coin_(random_)});
    }
    return schedule;
}

std::vector<ScheduledPair> build_pair_schedule(std::size_t items, int passes, std::uint32_t seed)
{
    // One PairOrder serves all the passes; a new one for each pass would start from the seed again
    // and repeat the same coins.
    PairOrder order(seed);
    std::vector<std::size_t> all(items);
    for (std::size_t i = 0; i < items; ++i) {
        all[i] = i;
    }
    std::vector<ScheduledPair> schedule;
    for (int pass = 1; pass <= passes; ++pass) {
        const std::vector<ScheduledPair> slots = order.pass(all, pass);
        schedule.insert(schedule.end(), slots.begin(), slots.end());
    }
    return schedule;
}

namespace {

// The rounds of one round-robin tournament over the nodes in `order` (node indices): round r pairs the last node
// (a resting place for N odd) with order[r] and order[r + k] with order[r - k] around the circle of the others.
std::vector<std::vector<std::pair<std::size_t, std::size_t>>> tournament(const std::vector<std::size_t> &order)
{
    // The largest std::size_t, which cannot be a node index, marks the empty seat.
    constexpr std::size_t rest = static_cast<std::size_t>(-1);
    std::vector<std::size_t> seats = order;
    if (seats.size() % 2 == 1) {
        seats.push_back(rest);
    }
    const std::size_t m = seats.size();
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> rounds;
    // Written as r + 1 < m because m is unsigned: with no nodes, m - 1 would wrap to a huge count.
    for (std::size_t r = 0; r + 1 < m; ++r) {
        std::vector<std::pair<std::size_t, std::size_t>> round;
        const auto add = [&](std::size_t x, std::size_t y) {
            if (seats[x] != rest && seats[y] != rest) {
                round.emplace_back(seats[x], seats[y]);
            }
        };
        add(m - 1, r);
        for (std::size_t k = 1; k < m / 2; ++k) {
            // Adding m - 1 before taking k away keeps the unsigned difference from wrapping. With
            // 6 seats, round 0 pairs seats 5-0, 1-4 and 2-3, and round 1 pairs 5-1, 2-0 and 3-4.
            add((r + k) % (m - 1), (r + (m - 1) - k) % (m - 1));
        }
        rounds.push_back(round);
    }
    return rounds;
}

}  // namespace

std::size_t rounds_per_pass(std::size_t nodes, std::size_t at_once)
{
    if (nodes < 2) {
        return 0;
    }
    const std::size_t per_round = nodes / 2, most = std::max<std::size_t>(at_once, 1);
    // Division rounded up: 8 nodes give 4 pairs a round, which at 3 at once need (4 + 2) / 3 = 2
    // cuts, so a pass has 7 * 2 = 14 rounds.
    const std::size_t cut = (per_round + most - 1) / most;  // rounds each tournament round is cut into
    return (nodes % 2 == 0 ? nodes - 1 : nodes) * cut;
}

std::vector<MatrixRound> build_rounds(const RoundRequest &request)
{
    std::vector<MatrixRound> rounds;
    const auto missing = [&](std::size_t i) { return std::max(0, request.repeats - request.done[i]); };
    if (request.at_once <= 1 && !request.tournament) {
        int round = 0, pass = 0;
        std::size_t previous_run = 0;
        // Taking away the runs already done leaves the pass number even when items start unevenly.
        // With done {2, 0} and repeats 3, the first pass holds run 3 of item 0 and run 1 of item
        // 1, and both give step 1.
        for (const ScheduledRun &run : build_schedule({request.done, request.repeats, request.order, false, 0})) {
            // Interleaved: a pass ends where the run numbers of the schedule step up.
            const std::size_t step = static_cast<std::size_t>(run.run - request.done[run.item]);
            if (request.order == RunOrder::sequential ? rounds.empty() : step != previous_run) {
                ++pass;
                round = 0;
                previous_run = step;
            }
            rounds.push_back({pass, ++round, {run}});
        }
        return rounds;
    }
    // Keyed with the smaller node first, because the tournament may name a pair's nodes either way
    // round.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> item_of;
    for (std::size_t i = 0; i < request.pairs.size(); ++i) {
        const auto [a, b] = request.pairs[i];
        item_of[{std::min(a, b), std::max(a, b)}] = i;
    }
    std::vector<std::size_t> order(request.nodes);
    std::iota(order.begin(), order.end(), std::size_t{0});
    const int passes = request.order == RunOrder::sequential ? 1 : request.repeats;
    for (int pass = 0; pass < passes; ++pass) {
        if (pass > 0) {
            // Seeded by the pass alone, so a resumed matrix walks the same orders. Each shuffle
            // starts from the order the previous pass left.
            std::mt19937 shuffle_with(static_cast<std::uint32_t>(pass));
            std::shuffle(order.begin(), order.end(), shuffle_with);
        }
        int round_number = 0;
        for (const auto &meeting : tournament(order)) {
            MatrixRound round{pass + 1, 0, {}};
            std::size_t items = 0;
            // Only a round that holds runs gets a number, so meetings whose pairs are all done
            // leave no gaps in the numbering.
            const auto close = [&] {
                if (items > 0) {
                    round.round = ++round_number;
                    rounds.push_back(round);
                }
                round.runs.clear();
                items = 0;
            };
            for (const auto &[x, y] : meeting) {
                const auto found = item_of.find({std::min(x, y), std::max(x, y)});
                if (found == item_of.end()) {
                    continue;
                }
                const std::size_t i = found->second;
                const int runs = request.order == RunOrder::sequential ? missing(i) : (missing(i) > pass ? 1 : 0);
                if (runs == 0) {
                    continue;
                }
                for (int k = 1; k <= runs; ++k) {
                    round.runs.push_back({i, request.done[i] + (request.order == RunOrder::sequential ? k : pass + 1)});
                }
                // Counts pairs, not runs: in sequential order one pair may bring several runs into
                // the round.
                if (++items >= request.at_once) {
                    close();
                }
            }
            // Emits the pairs left over when the meeting did not end exactly on a full round.
            close();
        }
    }
    return rounds;
}

}  // namespace sweep
