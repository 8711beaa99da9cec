// The run orders of every measuring verb, from a table of cases.
#include "files/matrix_record.hpp"
#include "runner/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using sweep::RunOrder;
using sweep::ScheduledRun;

struct ScheduleCase {
    std::string name;
    std::vector<int> done;
    int repeats;
    RunOrder order;
    std::vector<std::pair<std::size_t, int>> runs;  // (item, run number)
};

class ScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTest, RunsInOrder)
{
    const ScheduleCase &c = GetParam();
    std::vector<std::pair<std::size_t, int>> runs;
    for (const ScheduledRun &slot : sweep::build_schedule({c.done, c.repeats, c.order, false, 0})) {
        runs.emplace_back(slot.item, slot.run);
    }
    EXPECT_EQ(runs, c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScheduleTest,
    testing::Values(
        ScheduleCase{"Interleaved", {0, 0}, 2, RunOrder::interleaved, {{0, 1}, {1, 1}, {0, 2}, {1, 2}}},
        ScheduleCase{"Sequential", {0, 0}, 2, RunOrder::sequential, {{0, 1}, {0, 2}, {1, 1}, {1, 2}}},
        // A resumed matrix: item 0 has its runs, item 1 one of three.
        ScheduleCase{
            "InterleavedResumed", {3, 1, 0}, 3, RunOrder::interleaved, {{1, 2}, {2, 1}, {1, 3}, {2, 2}, {2, 3}}},
        ScheduleCase{"SequentialResumed", {3, 1}, 3, RunOrder::sequential, {{1, 2}, {1, 3}}}),
    [](const auto &info) { return info.param.name; });

// The middle passes are shuffled by the seed; the first and the last go up the items.
TEST(Schedule, ShufflesOnlyTheMiddlePasses)
{
    const std::vector<ScheduledRun> runs =
        sweep::build_schedule({std::vector<int>(20, 0), 4, RunOrder::interleaved, true, 7});
    ASSERT_EQ(runs.size(), 80u);
    const auto pass = [&](int p) {
        std::vector<std::size_t> items;
        for (int i = 0; i < 20; ++i) {
            items.push_back(runs[p * 20 + i].item);
            EXPECT_EQ(runs[p * 20 + i].run, p + 1);
        }
        return items;
    };
    std::vector<std::size_t> up(20);
    for (std::size_t i = 0; i < 20; ++i) {
        up[i] = i;
    }
    EXPECT_EQ(pass(0), up);
    EXPECT_EQ(pass(3), up);
    EXPECT_NE(pass(1), up);
    EXPECT_NE(pass(1), pass(2));
    auto sorted = pass(1);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, up);
}

}  // namespace

namespace {

// `ab`'s pairs: every pass takes every size once, the first in order, the later ones shuffled; the coin that says
// which side runs first falls both ways; the seed gives the schedule again.
TEST(PairScheduleTest, EveryPassTakesEverySizeOnce)
{
    const std::size_t sizes = 24;
    const int passes = 9;
    const std::vector<sweep::ScheduledPair> schedule = sweep::build_pair_schedule(sizes, passes, 42);
    ASSERT_EQ(schedule.size(), sizes * passes);
    std::size_t new_first = 0;
    bool some_pass_shuffled = false;
    for (int pass = 1; pass <= passes; ++pass) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < sizes; ++i) {
            const sweep::ScheduledPair &slot = schedule[(pass - 1) * sizes + i];
            EXPECT_EQ(slot.pass, pass);
            order.push_back(slot.item);
            new_first += slot.new_first ? 1 : 0;
        }
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sizes; ++i) {
            EXPECT_EQ(sorted[i], i) << "pass " << pass;
        }
        if (pass == 1) {
            EXPECT_EQ(order, sorted);
        } else {
            some_pass_shuffled = some_pass_shuffled || order != sorted;
        }
    }
    EXPECT_TRUE(some_pass_shuffled);
    EXPECT_GT(new_first, 0u);
    EXPECT_LT(new_first, schedule.size());

    const std::vector<sweep::ScheduledPair> again = sweep::build_pair_schedule(sizes, passes, 42);
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        EXPECT_EQ(again[i].item, schedule[i].item);
        EXPECT_EQ(again[i].new_first, schedule[i].new_first);
    }
}

}  // namespace

namespace {

using sweep::MatrixRound;

struct RoundsCase {
    std::string name;
    std::size_t nodes;
    std::size_t at_once;
    int repeats;
    RunOrder order;
    std::vector<int> done;  // by pair, in the order of the pairs of the nodes; empty: none
};

void PrintTo(const RoundsCase &c, std::ostream *os)
{
    *os << c.name;
}

class RoundsTest : public testing::TestWithParam<RoundsCase> {};

// Whatever the nodes, the pairs at once and the runs a resumed matrix has: no round holds more pairs than asked or
// a node twice, every pass meets every pair that still needs a run exactly once (its runs numbered on from those it
// has), and a sequential matrix gives each pair its missing runs back to back in one round.
TEST_P(RoundsTest, MeetsEveryPairOncePerPassInDisjointRounds)
{
    const RoundsCase &c = GetParam();
    const std::vector<std::pair<std::size_t, std::size_t>> pairs = sweep::unordered_index_pairs(c.nodes);
    const std::vector<int> done = c.done.empty() ? std::vector<int>(pairs.size(), 0) : c.done;
    ASSERT_EQ(done.size(), pairs.size());
    const std::vector<MatrixRound> rounds = sweep::build_rounds({c.nodes, pairs, done, c.repeats, c.order, c.at_once});

    std::map<int, std::map<std::size_t, int>> met;  // pass -> pair -> times
    std::vector<int> last_run = done;
    std::map<int, int> rounds_in_pass;
    for (const MatrixRound &round : rounds) {
        std::set<std::size_t> nodes, items;
        for (const ScheduledRun &run : round.runs) {
            if (items.insert(run.item).second) {
                EXPECT_TRUE(nodes.insert(pairs[run.item].first).second) << "a node twice in a round";
                EXPECT_TRUE(nodes.insert(pairs[run.item].second).second) << "a node twice in a round";
                ++met[round.pass][run.item];
            }
            EXPECT_EQ(run.run, last_run[run.item] + 1) << "pair " << run.item;
            last_run[run.item] = run.run;
        }
        EXPECT_LE(items.size(), c.at_once);
        EXPECT_EQ(round.round, ++rounds_in_pass[round.pass]) << "rounds numbered from 1 in their pass";
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(last_run[i], std::max(done[i], c.repeats)) << "pair " << i << " gets exactly its missing runs";
    }
    const int passes = c.order == RunOrder::sequential ? 1 : c.repeats;
    for (int pass = 1; pass <= passes; ++pass) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const bool needs = c.order == RunOrder::sequential ? done[i] < c.repeats : done[i] + pass <= c.repeats;
            EXPECT_EQ(met[pass][i], needs ? 1 : 0) << "pass " << pass << ", pair " << i;
        }
    }
    if (c.done.empty()) {
        for (int pass = 1; pass <= passes; ++pass) {
            EXPECT_EQ(static_cast<std::size_t>(rounds_in_pass[pass]), sweep::rounds_per_pass(c.nodes, c.at_once));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundsTest,
    testing::Values(RoundsCase{"TwoNodes", 2, 1, 3, RunOrder::interleaved, {}},
                    // One pair at a time: every run a round of its own, the interleaved order of the runs.
                    RoundsCase{"FourNodesOneAtATime", 4, 1, 2, RunOrder::interleaved, {}},
                    RoundsCase{"FourNodesTwoAtOnce", 4, 2, 2, RunOrder::interleaved, {}},
                    // Odd: five rounds of two pairs, one node resting in each.
                    RoundsCase{"FiveNodes", 5, 2, 2, RunOrder::interleaved, {}},
                    RoundsCase{"TwelveNodesSixAtOnce", 12, 6, 3, RunOrder::interleaved, {}},
                    // Six pairs a round cut into rounds of four and two.
                    RoundsCase{"TwelveNodesFourAtOnce", 12, 4, 2, RunOrder::interleaved, {}},
                    RoundsCase{"SixNodesSequential", 6, 3, 3, RunOrder::sequential, {}},
                    RoundsCase{"FourNodesResumed", 4, 2, 3, RunOrder::interleaved, {3, 0, 1, 2, 3, 1}},
                    RoundsCase{"FourNodesResumedSequential", 4, 2, 3, RunOrder::sequential, {3, 0, 1, 2, 3, 1}}),
    [](const auto &info) { return info.param.name; });

TEST(Rounds, ATournamentTakesNMinusOneRoundsOrNForOddN)
{
    EXPECT_EQ(sweep::rounds_per_pass(12, 6), 11u);
    EXPECT_EQ(sweep::rounds_per_pass(12, 100), 11u);
    EXPECT_EQ(sweep::rounds_per_pass(11, 5), 11u);
    EXPECT_EQ(sweep::rounds_per_pass(12, 4), 22u);
    EXPECT_EQ(sweep::rounds_per_pass(2, 1), 1u);
    EXPECT_EQ(sweep::rounds_per_pass(500, 250), 499u);
}

}  // namespace
