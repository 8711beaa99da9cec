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
