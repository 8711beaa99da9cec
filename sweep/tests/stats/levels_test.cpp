// Level finding on crafted runs and on runs measured on this VM (0.2 us and 0.65 us levels at small sizes; 10-30%
// noise without levels at large ones). The line for the table's note says what was found: how many levels, each
// level's median and count, the strays.
#include "stats/levels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LevelsCase {
    std::string name;
    std::vector<double> figures;  // in the order measured
    std::string description;
    double robust;
};

void PrintTo(const LevelsCase &c, std::ostream *os)
{
    *os << c.name;
}

class LevelsTest : public testing::TestWithParam<LevelsCase> {};

TEST_P(LevelsTest, DescriptionAndRobustFigure)
{
    const LevelsCase &c = GetParam();
    const sweep::Levels found = sweep::find_levels(c.figures);
    EXPECT_EQ(sweep::describe(found), c.description);
    EXPECT_DOUBLE_EQ(found.robust, c.robust);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelsTest,
    testing::Values(
        // 8 B, fifteen runs all at the high level (measured): 0.647 to 0.770, 19% apart, one level.
        LevelsCase{
            "one_level_measured",
            {0.653, 0.647, 0.737, 0.709, 0.751, 0.697, 0.716, 0.718, 0.653, 0.727, 0.770, 0.705, 0.691, 0.656, 0.660},
            "one level, 0.705 us x15",
            0.705},
        // 1 MiB style: 30% between the fastest and the slowest run, spread evenly.
        LevelsCase{"large_size_30_percent",
                   {100, 112, 104, 125, 108, 118, 101, 130, 115, 106, 122, 110, 103, 127, 120},
                   "one level, 112 us x15",
                   112},
        // 4 MiB, five runs of one default sweep (measured): 65% from first to last, with no gap standing out.
        LevelsCase{"large_size_five_runs_measured",
                   {1016.908, 832.018, 615.360, 764.633, 765.182},
                   "one level, 765 us x5",
                   765.182},
        LevelsCase{"two_levels",
                   {0.66, 0.65, 0.21, 0.20, 0.67, 0.64, 0.66, 0.22, 0.68, 0.65, 0.66, 0.21, 0.69, 0.66, 0.67},
                   "two levels, 0.210 us x4 and 0.660 us x11",
                   0.21},
        // A slow run far above both levels is a stray; so is one that straddled a flip and lies between them.
        LevelsCase{"two_levels_and_a_slow_stray",
                   {0.66, 0.65, 0.21, 0.20, 0.67, 2.10, 0.66, 0.22, 0.68, 0.65, 0.66, 0.21, 0.69, 0.66, 0.67},
                   "two levels, 0.210 us x4 and 0.660 us x10, and 1 stray (2.10 us)",
                   0.21},
        LevelsCase{"two_levels_and_a_straddling_run",
                   {0.66, 0.65, 0.21, 0.20, 0.67, 0.40, 0.66, 0.22, 0.68, 0.65, 0.66, 0.21, 0.69, 0.66, 0.67},
                   "two levels, 0.210 us x4 and 0.660 us x10, and 1 stray (0.400 us)",
                   0.21},
        // One run at the other level is a stray, not a level; the low level is then the only one.
        LevelsCase{"one_run_at_the_other_level",
                   {0.231, 0.262, 0.243, 0.224, 0.571},
                   "one level, 0.237 us x4, and 1 stray (0.571 us)",
                   0.237},
        LevelsCase{"three_levels",
                   {0.2, 0.6, 1.8, 0.21, 0.62, 1.85, 0.19, 0.59, 1.75, 0.2, 0.61, 1.8},
                   "three levels, 0.200 us x4, 0.605 us x4 and 1.80 us x4",
                   0.2},
        // 0 B, five runs of one default sweep (measured): the first three at the low level, two at the high.
        LevelsCase{"two_levels_in_five_runs_measured",
                   {0.221, 0.211, 0.275, 0.722, 0.720},
                   "two levels, 0.221 us x3 and 0.721 us x2",
                   0.221},
        // 8 B, thirty runs (measured): the low level for the first three, then the high level to the end.
        LevelsCase{"two_levels_in_thirty_runs_measured",
                   {0.237, 0.211, 0.200, 0.646, 0.667, 0.683, 0.738, 0.675, 0.644, 0.698,
                    0.687, 0.648, 0.623, 0.592, 0.626, 0.572, 0.578, 0.639, 0.591, 0.621,
                    0.664, 0.652, 0.625, 0.595, 0.629, 0.601, 0.615, 0.645, 0.682, 0.673},
                   "two levels, 0.211 us x3 and 0.644 us x27",
                   0.211},
        // Levels 10% apart are one level: such a step is not told from the noise of one level.
        LevelsCase{"steps_below_a_quarter_are_one_level",
                   {1.0, 1.1, 1.0, 1.1, 1.0, 1.1, 1.0, 1.1},
                   "one level, 1.05 us x8",
                   1.05},
        // Every run 25% or more from the next: no level at all, the robust figure falls back to the median.
        LevelsCase{
            "scattered_runs", {1.0, 1.3, 1.7, 2.2, 2.9}, "no level, 5 strays (1.00, 1.30, 1.70, 2.20, 2.90 us)", 1.7},
        LevelsCase{"all_equal", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, "one level, 0.500 us x6", 0.5},
        LevelsCase{"too_few_runs", {0.2, 0.65, 0.66}, "3 runs, too few to tell levels (4 needed)", 0.65},
        LevelsCase{"no_runs", {}, "0 runs, too few to tell levels (4 needed)", 0.0}),
    [](const auto &info) { return info.param.name; });

TEST(Levels, EachRunIsToldItsLevelInTheOrderMeasured)
{
    const sweep::Levels found = sweep::find_levels({0.66, 0.21, 0.65, 2.1, 0.20, 0.67});
    ASSERT_EQ(found.levels.size(), 2u);
    EXPECT_EQ(found.level_of_run, (std::vector<int>{1, 0, 1, -1, 0, 1}));
    EXPECT_EQ(found.strays, std::vector<double>{2.1});
    EXPECT_DOUBLE_EQ(found.levels[0].share, 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(found.levels[1].share, 3.0 / 6.0);
    EXPECT_TRUE(sweep::flips(found));
}

}  // namespace
