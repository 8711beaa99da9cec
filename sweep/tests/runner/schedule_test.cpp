// The run orders of every measuring verb, from a table of cases.
#include "runner/schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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
