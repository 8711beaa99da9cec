// --loop auto: round trips for the timed window, and the calibration of a sweep seen through its CSV. The stand-in
// launcher answers 1 + size/1000 microseconds one way, so every loop count can be worked out by hand.
#include "files/csv.hpp"
#include "runner/calibration.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

struct WindowCase {
    double round_trip_us;
    std::chrono::milliseconds window;
    std::int64_t loop;
};

void PrintTo(const WindowCase &c, std::ostream *os)
{
    *os << c.round_trip_us << " us in " << c.window.count() << " ms";
}

class LoopForWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(LoopForWindowTest, RoundTrips)
{
    EXPECT_EQ(sweep::loop_for_window(GetParam().round_trip_us, GetParam().window), GetParam().loop);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopForWindowTest,
                         testing::Values(WindowCase{0.5, 20ms, 40000},   // 20 000 us / 0.5 us
                                         WindowCase{1000.0, 20ms, 20},   // a 4 MiB round trip
                                         WindowCase{3.0, 20ms, 6667},    // rounded up
                                         WindowCase{5000.0, 20ms, 10},   // never below 10
                                         WindowCase{0.0, 20ms, 1000}));  // nothing known yet

// A warm-up rule's case: the size, its timed round trips and --skip, and the untimed round trips it gives.
struct WarmupCase {
    std::int64_t size;
    std::int64_t loop;
    std::optional<std::int64_t> fixed;
    std::int64_t warmup;
};

void PrintTo(const WarmupCase &c, std::ostream *os)
{
    *os << c.size << " B, loop " << c.loop;
}

// ab's warm-up: by volume up to 1000 round trips, by time a quarter of the timed ones, at least 10; --skip wins.
class WarmupTest : public testing::TestWithParam<WarmupCase> {};

TEST_P(WarmupTest, RoundTrips)
{
    EXPECT_EQ(sweep::warmup_round_trips(GetParam().size, GetParam().loop, GetParam().fixed), GetParam().warmup);
}

// run's warm-up by time: 20 ms plus 60 ms a MiB up to 1 MiB, at the round trip the window (10 ms here) implies;
// at least 10.
class TimedWarmupTest : public testing::TestWithParam<WarmupCase> {};

TEST_P(TimedWarmupTest, RoundTrips)
{
    const WarmupCase c = GetParam();
    EXPECT_EQ(sweep::timed_warmup_round_trips(c.size, c.loop, std::chrono::milliseconds(10), c.fixed), c.warmup);
}

INSTANTIATE_TEST_SUITE_P(Table, TimedWarmupTest,
                         testing::Values(WarmupCase{8, 25000, {}, 50002},   // 20 ms (and 8 B of the MiB term) of 0.4 us
                                         WarmupCase{65536, 500, {}, 1188},  // 64 KiB: 23.75 ms
                                         WarmupCase{1 << 20, 50, {}, 400},  // 1 MiB: 80 ms
                                         WarmupCase{4 << 20, 12, {}, 96},   // 4 MiB: 80 ms, as from 1 MiB up
                                         WarmupCase{4 << 20, 1, {}, 10},    // one round trip fills the window: 10
                                         WarmupCase{8, 0, {}, 10},          // never below 10
                                         WarmupCase{1 << 20, 50, 0, 0},     // --skip 0
                                         WarmupCase{8, 25000, 10, 10}));    // --skip 10

INSTANTIATE_TEST_SUITE_P(Table, WarmupTest,
                         testing::Values(WarmupCase{8, 40000, {}, 10000},   // a quarter of the window
                                         WarmupCase{8, 2000, {}, 1000},     // the volume, capped at 1000
                                         WarmupCase{0, 2000, {}, 1000},     // 0 B: the cap
                                         WarmupCase{1 << 20, 59, {}, 64},   // 64 MiB of 1 MiB messages
                                         WarmupCase{4 << 20, 20, {}, 16},   // 64 MiB of 4 MiB messages
                                         WarmupCase{64 << 20, 10, {}, 10},  // never below 10
                                         WarmupCase{1 << 20, 59, 0, 0},     // --skip 0
                                         WarmupCase{8, 40000, 10, 10}));    // --skip 10

struct PredictCase {
    std::vector<sweep::MeasuredRoundTrip> known;
    std::int64_t size;
    double round_trip_us;
};

void PrintTo(const PredictCase &c, std::ostream *os)
{
    *os << c.known.size() << " known, size " << c.size;
}

class PredictRoundTripTest : public testing::TestWithParam<PredictCase> {};

TEST_P(PredictRoundTripTest, RoundTrip)
{
    EXPECT_DOUBLE_EQ(sweep::predict_round_trip(GetParam().known, GetParam().size), GetParam().round_trip_us);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PredictRoundTripTest,
    testing::Values(PredictCase{{}, 8, 0.0},                               // nothing known
                    PredictCase{{{4, 1.0}}, 8, 2.0},                       // one size: the proportional bound
                    PredictCase{{{0, 1.0}}, 1, 1.0},                       // from 0 B, as from 1 B
                    PredictCase{{{4, 1.0}, {8, 1.0}}, 16, 1.0},            // flat stays flat
                    PredictCase{{{1024, 2.0}, {2048, 3.0}}, 4096, 5.0},    // along the line
                    PredictCase{{{1024, 1.0}, {2048, 3.0}}, 4096, 6.0},    // the line capped by the bound
                    PredictCase{{{1024, 3.0}, {2048, 2.0}}, 4096, 2.0}));  // a falling line floored at the last

struct CalibrationCase {
    std::size_t row;
    std::string size;
    std::string loop;
};

void PrintTo(const CalibrationCase &c, std::ostream *os)
{
    *os << c.size << " bytes";
}

class CalibrationTest : public testing::TestWithParam<CalibrationCase> {};

// 0 B: the short first run gives 1 us, so 20 ms / 2 us = 10000. 1 B starts from 0 B's round trip, 1 KiB from the
// line through 0 B and 1 B (2 + 0.002 x 1024 = 4.048 us): 20 ms / 4.048 us = 4941. 64 KiB from the line through
// 1 B and 1 KiB is exact too: 20 ms / 133.072 us = 151.
TEST_P(CalibrationTest, LoopOfEachSize)
{
    static const sweep::test::ScratchDir dir("calibration");
    static const sweep::test::Finished result =
        sweep::test::run_tool({"run", "--sizes", "0,1,1K,64K", "--repeats", "2", "--window-ms", "20", "--csv",
                               (dir / "s.csv").string(), "--", sweep::test::stand_in, "ok"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const sweep::CsvTable table = sweep::read_csv((dir / "s.csv").string());
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[GetParam().row][table.column("size_bytes")], GetParam().size);
    EXPECT_EQ(table.rows[GetParam().row][table.column("loop")], GetParam().loop);
}

INSTANTIATE_TEST_SUITE_P(Table, CalibrationTest,
                         testing::Values(CalibrationCase{0, "0", "10000"}, CalibrationCase{1, "1", "10000"},
                                         CalibrationCase{2, "1024", "4941"}, CalibrationCase{3, "65536", "151"}),
                         [](const auto &info) { return "size" + info.param.size; });

}  // namespace
