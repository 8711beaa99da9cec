// --loop auto: round trips for the timed window, and the calibration of a sweep seen through its CSV. The stand-in
// launcher answers 1 + size/1000 microseconds one way, so every loop count can be worked out by hand.
#include "csv.hpp"
#include "sweep.hpp"
#include "tool.hpp"

#include <gtest/gtest.h>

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

// 0 B: the short first run gives 1 us, so 20 ms / 2 us = 10000. 1 B starts from 0 B's round trip and is near the
// aim. 1 KiB starts from 1 B's round trip times 1024 (10 round trips), misses the aim by far, and is calibrated by
// that first run: 20 ms / (2 x 2.024 us) = 4941.
TEST_P(CalibrationTest, LoopOfEachSize)
{
    static const auto dir = sweep::test::scratch("calibration");
    static const sweep::JobResult result =
        sweep::test::run_tool({"run", "--sizes", "0,1,1K", "--repeats", "2", "--csv", (dir / "s.csv").string(), "--",
                               sweep::test::stand_in, "ok"});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const sweep::CsvTable table = sweep::read_csv((dir / "s.csv").string());
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[GetParam().row][table.column("size_bytes")], GetParam().size);
    EXPECT_EQ(table.rows[GetParam().row][table.column("loop")], GetParam().loop);
}

INSTANTIATE_TEST_SUITE_P(Table, CalibrationTest,
                         testing::Values(CalibrationCase{0, "0", "10000"}, CalibrationCase{1, "1", "10000"},
                                         CalibrationCase{2, "1024", "4941"}),
                         [](const auto &info) { return "size" + info.param.size; });

}  // namespace
