// The parsers every verb shares: --loop and --threshold mean one thing whichever verb they are given to.
#include "cli/common.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// `loop` is nullopt both for "auto" and for refused text, so `refused` is what tells the two
// apart.
struct LoopCase {
    std::string name, text;
    std::optional<std::int64_t> loop;
    bool refused;
};

class LoopOption : public testing::TestWithParam<LoopCase> {};

TEST_P(LoopOption, ReadsAutoOrACount)
{
    const LoopCase &c = GetParam();
    if (c.refused) {
        EXPECT_THROW(sweep::parse_loop(c.text), std::invalid_argument);
    } else {
        EXPECT_EQ(sweep::parse_loop(c.text), c.loop);
    }
}

// The counts sit on both sides of each bound: 1 and 2000000000 are accepted, 0 and 2000000001
// refused. "12x" must be refused as a whole, not read as 12.
INSTANTIATE_TEST_SUITE_P(Table, LoopOption,
                         testing::Values(LoopCase{"Auto", "auto", std::nullopt, false}, LoopCase{"One", "1", 1, false},
                                         LoopCase{"Largest", "2000000000", 2000000000, false},
                                         LoopCase{"TooLarge", "2000000001", std::nullopt, true},
                                         LoopCase{"Zero", "0", std::nullopt, true},
                                         LoopCase{"Text", "12x", std::nullopt, true}),
                         [](const auto &info) { return info.param.name; });

// A negative fraction can mark refusal because no accepted threshold is negative; "-1" as text is
// itself refused.
struct ThresholdCase {
    std::string name, text;
    double fraction;  // negative: refused
};

class ThresholdOption : public testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdOption, ReadsAPercentage)
{
    const ThresholdCase &c = GetParam();
    if (c.fraction < 0) {
        EXPECT_THROW(sweep::parse_threshold(c.text), std::invalid_argument);
    } else {
        // Compared within a few units of the last place, so rounding in the conversion from
        // percent does not fail the test.
        EXPECT_DOUBLE_EQ(sweep::parse_threshold(c.text), c.fraction);
    }
}

// The percent sign is optional and does not change the scale: "5" is five percent, 0.05. A sign
// with no number before it is refused.
INSTANTIATE_TEST_SUITE_P(Table, ThresholdOption,
                         testing::Values(ThresholdCase{"Percent", "25%", 0.25}, ThresholdCase{"Bare", "5", 0.05},
                                         ThresholdCase{"Decimal", "2.5%", 0.025}, ThresholdCase{"Negative", "-1", -1},
                                         ThresholdCase{"Empty", "%", -1}, ThresholdCase{"Text", "five", -1}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
