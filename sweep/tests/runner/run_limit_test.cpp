// The default limit of a job: from the launch time measured and the round trips expected, times a generous factor,
// never below the floor; --timeout fixes or lifts it.
#include "files/settings_json.hpp"
#include "runner/run_limit.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

sweep::JobResult finished(double latency_us, std::chrono::duration<double> wall)
{
    sweep::JobResult result;
    result.latency_us = latency_us;
    result.wall = wall;
    return result;
}

struct LimitCase {
    std::string name;
    std::optional<std::chrono::milliseconds> option;
    bool learned;       // a first job of 100 round trips at 8 B, 1 us one way, 0.2 s of launch
    std::int64_t loop;  // of the job asked about
    std::int64_t size;
    std::chrono::milliseconds limit;
};

class DefaultLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(DefaultLimit, FollowsTheExpectedDuration)
{
    const LimitCase &c = GetParam();
    sweep::RunLimit limit(c.option);
    if (c.learned) {
        limit.learn_job(100, 8, finished(1.0, 0.2s + 200us));
    }
    EXPECT_NEAR(static_cast<double>(limit.job(c.loop, c.size).count()), static_cast<double>(c.limit.count()), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultLimit,
    testing::Values(
        LimitCase{"FixedByTheOption", 5000ms, true, 1000000000, 8, 5000ms},
        LimitCase{"NoneWithZero", 0ms, false, 100, 8, 0ms},
        // Before any launch is measured: the allowance, and ten times the round trips at a slow guess (100.8 us).
        LimitCase{"FirstJob", std::nullopt, false, 100000, 8, 60000ms + 201600ms},
        // After: ten times the launch and the round trips, at least the floor.
        LimitCase{"ShortJobGetsTheFloor", std::nullopt, true, 1000, 8, 30000ms},
        LimitCase{"LongJobGetsTenTimes", std::nullopt, true, 100000000, 8, 2002000ms},
        // A larger size than any measured: the round trip scaled by the sizes (1 KiB is 128 times 8 B).
        LimitCase{"LargerSizeScaled", std::nullopt, true, 1000000, 1024, 2562000ms}),
    [](const auto &info) { return info.param.name; });

TEST(DefaultLimit, PlacementProbeFollowsTheLaunchTime)
{
    sweep::RunLimit limit(std::nullopt);
    EXPECT_EQ(limit.launch(), sweep::first_launch_allowance);
    limit.learn_launch(1s);
    EXPECT_EQ(limit.launch(), sweep::limit_floor);
    limit.learn_launch(5s);
    EXPECT_EQ(limit.launch(), 50s);
}

TEST(DefaultLimit, RecordedAsAutoOrSeconds)
{
    EXPECT_EQ(sweep::timeout_json(std::nullopt), "auto");
    EXPECT_EQ(sweep::timeout_json(2500ms), 2.5);
    EXPECT_EQ(sweep::timeout_from_json("auto"), std::nullopt);
    EXPECT_EQ(sweep::timeout_from_json(2.5), 2500ms);
}

}  // namespace
