// The parsers every verb shares: --loop, --threshold, --window-ms, --timeout and --sizes mean one thing whichever
// verb they are given to, and refuse non-finite and out-of-range values.
#include "settings/parsers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct LoopCase {
    std::string name, text;
    std::optional<std::int64_t> loop;
    // Needed beside `loop` because nullopt is already the expected answer for "auto"; when this is
    // set, `loop` is not read.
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

// 1 and 2000000000 are accepted while 0 and 2000000001 are refused, which pins both ends of the
// range. "12x" must be refused as a whole, not read as 12.
INSTANTIATE_TEST_SUITE_P(Table, LoopOption,
                         testing::Values(LoopCase{"Auto", "auto", std::nullopt, false}, LoopCase{"One", "1", 1, false},
                                         LoopCase{"Largest", "2000000000", 2000000000, false},
                                         LoopCase{"TooLarge", "2000000001", std::nullopt, true},
                                         LoopCase{"Zero", "0", std::nullopt, true},
                                         LoopCase{"Text", "12x", std::nullopt, true}),
                         [](const auto &info) { return info.param.name; });

struct ThresholdCase {
    std::string name, text;
    double fraction;  // negative: refused
};

class ThresholdOption : public testing::TestWithParam<ThresholdCase> {};

// One syntax for every verb: with a percent sign a percentage; bare, a fraction below 1 and a percentage from 1 up.
TEST_P(ThresholdOption, ReadsAPercentageOrAFraction)
{
    const ThresholdCase &c = GetParam();
    // The test is strictly below zero because 0 is an accepted threshold: the row "0" has to reach
    // the comparison below.
    if (c.fraction < 0) {
        EXPECT_THROW(sweep::parse_threshold(c.text), std::invalid_argument);
    } else {
        // Compared within a few units in the last place, since a percentage divided by 100 need
        // not land on the same double as the literal.
        EXPECT_DOUBLE_EQ(sweep::parse_threshold(c.text), c.fraction);
    }
}

// The rows sit around the switch at 1: bare "0.05" stays 0.05, but bare "1" becomes 0.01. The sign
// wins over that switch, so "0.5%" is 0.005 and not 0.5. The top is 1000%, a fraction of 10.0, and
// bare "1001" is just past it.
INSTANTIATE_TEST_SUITE_P(Table, ThresholdOption,
                         testing::Values(ThresholdCase{"Percent", "25%", 0.25},
                                         ThresholdCase{"BarePercentage", "5", 0.05},
                                         ThresholdCase{"Fraction", "0.05", 0.05}, ThresholdCase{"One", "1", 0.01},
                                         ThresholdCase{"SmallPercent", "0.5%", 0.005},
                                         ThresholdCase{"Decimal", "2.5%", 0.025}, ThresholdCase{"Zero", "0", 0.0},
                                         ThresholdCase{"Largest", "1000%", 10.0}, ThresholdCase{"TooLarge", "1001", -1},
                                         ThresholdCase{"Huge", "1e20", -1}, ThresholdCase{"Negative", "-1", -1},
                                         ThresholdCase{"NotANumber", "nan", -1}, ThresholdCase{"Infinite", "inf%", -1},
                                         ThresholdCase{"Empty", "%", -1}, ThresholdCase{"Text", "five", -1}),
                         [](const auto &info) { return info.param.name; });

struct NumberCase {
    std::string name;
    std::string option;  // "window" or "timeout"
    std::string text;
    // Milliseconds for both options, although a timeout's text is in seconds: "2.5" expects 2500,
    // while a window's "20" expects 20. Zero is a valid timeout, so refusal needs a negative mark.
    long long milliseconds;  // negative: refused
};

class NumberOption : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberOption, TakesFiniteValuesInRange)
{
    const NumberCase &c = GetParam();
    // Wrapped so that the throwing and the accepting branch make the same call. Every option other
    // than "window" goes to the timeout parser, so a misspelt one in a row would be tested as a
    // timeout.
    const auto parse = [&] {
        return c.option == "window" ? sweep::parse_window_ms(c.text) : sweep::parse_timeout(c.text);
    };
    if (c.milliseconds < 0) {
        // Caught by hand because the message is checked as well as the type.
        try {
            parse();
            // Reached only when the parser returned; it records the failure without throwing, so
            // the handler below is not entered.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &error) {
            // The range in words, not a bound of 309 digits.
            EXPECT_LT(std::string(error.what()).size(), 120u) << error.what();
            // The message must quote the text as typed: '1e400', not the value it was read as.
            EXPECT_NE(std::string(error.what()).find("'" + c.text + "'"), std::string::npos) << error.what();
        }
    } else {
        EXPECT_EQ(parse().count(), c.milliseconds);
    }
}

// "2.6" gives 3, so a window is not truncated, yet "0.5" is refused rather than rounded up to 1.
// "1e400" and "1e309" lie beyond the largest double.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberOption,
    testing::Values(NumberCase{"WindowWhole", "window", "20", 20}, NumberCase{"WindowRounded", "window", "2.6", 3},
                    NumberCase{"WindowLargest", "window", "600000", 600000},
                    NumberCase{"WindowTooSmall", "window", "0.5", -1}, NumberCase{"WindowNaN", "window", "nan", -1},
                    NumberCase{"WindowHuge", "window", "1e400", -1}, NumberCase{"WindowText", "window", "20ms", -1},
                    NumberCase{"TimeoutSeconds", "timeout", "2.5", 2500}, NumberCase{"TimeoutNever", "timeout", "0", 0},
                    NumberCase{"TimeoutLargest", "timeout", "1000000", 1000000000},
                    NumberCase{"TimeoutNegative", "timeout", "-1", -1}, NumberCase{"TimeoutNaN", "timeout", "nan", -1},
                    NumberCase{"TimeoutInfinite", "timeout", "inf", -1},
                    NumberCase{"TimeoutTooLarge", "timeout", "1e309", -1},
                    NumberCase{"TimeoutEmpty", "timeout", "", -1}),
    [](const auto &info) { return info.param.name; });

TEST(SizesOption, AnEmptyListIsRefused)
{
    EXPECT_THROW(sweep::parse_sizes(""), std::invalid_argument);
    // Only the count is checked: 24 fits 0 plus the 23 powers of two from 1 to 4194304.
    EXPECT_EQ(sweep::parse_sizes("0-4M").size(), 24u);
}

// A resumed file's sizes are checked as numbers, with the message --sizes gives the same size as text, so that a
// resume refuses what the command line refuses and says it alike.
struct RecordedSizesCase {
    std::string name;
    std::vector<std::int64_t> sizes;
    std::string as_given;  // the same sizes as --sizes takes them
    bool refused;
};

class RecordedSizes : public testing::TestWithParam<RecordedSizesCase> {};

// Returns the message of the refusal, or an empty string when `read` returns normally. Exceptions
// of other types pass through to the test.
std::string refusal(const std::function<void()> &read)
{
    try {
        read();
    } catch (const std::invalid_argument &error) {
        return error.what();
    }
    return "";
}

TEST_P(RecordedSizes, AreCheckedAsTheCommandLineChecksThem)
{
    const RecordedSizesCase &c = GetParam();
    // If `check_sizes` throws, the exception leaves the comparison and `refusal` catches it; if it
    // accepts, the list must come back unchanged and in the same order.
    const std::string recorded = refusal([&] { EXPECT_EQ(sweep::check_sizes(c.sizes), c.sizes); });
    const std::string given = refusal([&] { sweep::parse_sizes(c.as_given); });
    // The comparison below also holds when both sides accept, so this check ties the outcome to
    // the row.
    EXPECT_EQ(!recorded.empty(), c.refused) << recorded;
    EXPECT_EQ(recorded, given);
}

// The texts are literals kept in step with the constant by hand: 4198400 is `max_message_size` and
// 4198401 is one above. If the constant changes, both rows must follow.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordedSizes,
    testing::Values(RecordedSizesCase{"Some", {0, 8, 4096}, "0,8,4096", false},
                    RecordedSizesCase{"Largest", {sweep::max_message_size}, "4198400", false},
                    RecordedSizesCase{"None", {}, "", true}, RecordedSizesCase{"Negative", {8, -1}, "8,-1", true},
                    RecordedSizesCase{"AboveTheLargest", {8, sweep::max_message_size + 1}, "8,4198401", true}),
    [](const auto &info) { return info.param.name; });

}  // namespace
