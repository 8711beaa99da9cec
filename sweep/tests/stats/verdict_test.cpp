// The one rule of every verdict (ab, compare, matrix): a word only where the interval lies wholly on its side of
// the band of no change [1 - t, 1 + t]; anything that reaches across an edge is unclear.
#include "stats/verdict.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using sweep::Change;

// Checks the rule on hand-picked intervals at t = 0.05, then what is built on its words. Each
// table row gives the two ends of a ratio interval, and the same ends must yield both the word and
// the exact text of its reason. The later tests tally words into a summary line and an exit
// status, and read words back from text.
struct IntervalCase {
    std::string name;
    double low;
    double high;
    Change verdict;
    std::string reason;
};

void PrintTo(const IntervalCase &c, std::ostream *os)
{
    *os << c.name;
}

class IntervalVerdictTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalVerdictTest, WordAndReason)
{
    const IntervalCase &c = GetParam();
    EXPECT_EQ(sweep::judge_ratio(c.low, c.high, 0.05), c.verdict);
    EXPECT_EQ(sweep::ratio_reason(c.low, c.high, 0.05), c.reason);
}

// NaN fails every ordered comparison, so a rule made of edge tests alone could let it through to a
// word; the table expects "no interval" for it.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The edges belong to the band: 0.95 to 1.05 and the single point 1.05 are both same. An unclear
// reason quotes the end that lies outside, 1.060 for 1.02 to 1.06, and both ends when the interval
// leaves the band on both sides.
INSTANTIATE_TEST_SUITE_P(
    Table, IntervalVerdictTest,
    testing::Values(IntervalCase{"inside", 0.97, 1.03, Change::same, "lies inside 0.950 to 1.050"},
                    IntervalCase{"inside_on_both_edges", 0.95, 1.05, Change::same, "lies inside 0.950 to 1.050"},
                    IntervalCase{"straddles_the_upper_edge", 1.02, 1.06, Change::unclear, "reaches 1.060"},
                    IntervalCase{"straddles_the_lower_edge", 0.94, 1.01, Change::unclear, "reaches 0.940"},
                    // The 0 B interval of a default build against an -O0 one, "same" while overlapping the band was.
                    IntervalCase{"from_inside_far_above", 1.022, 1.501, Change::unclear, "reaches 1.501"},
                    IntervalCase{"spans_the_band", 0.606, 1.018 + 0.5, Change::unclear, "spans 0.606 to 1.518"},
                    IntervalCase{"straddles_the_upper_edge_mostly_above", 1.04, 1.2, Change::unclear, "reaches 1.200"},
                    IntervalCase{"wholly_above", 1.06, 1.5, Change::regressed, "lies above 1.050"},
                    IntervalCase{"wholly_below", 0.5, 0.94, Change::improved, "lies below 0.950"},
                    IntervalCase{"degenerate_inside", 1.0, 1.0, Change::same, "lies inside 0.950 to 1.050"},
                    IntervalCase{"degenerate_above", 1.2, 1.2, Change::regressed, "lies above 1.050"},
                    IntervalCase{"degenerate_on_the_edge", 1.05, 1.05, Change::same, "lies inside 0.950 to 1.050"},
                    IntervalCase{"reversed", 1.2, 1.0, Change::unclear, "no interval"},
                    IntervalCase{"not_a_number", nan, 1.0, Change::unclear, "no interval"},
                    IntervalCase{"infinite", 1.0, inf, Change::unclear, "no interval"}),
    [](const auto &info) { return info.param.name; });

TEST(VerdictCounts, SummaryAndExitStatus)
{
    sweep::VerdictCounts counts;
    for (Change change : {Change::same, Change::same, Change::unclear, Change::improved}) {
        counts.add(change);
    }
    EXPECT_EQ(sweep::describe(counts), "2 same, 1 unclear, 0 REGRESSED, 1 improved");
    // The flag decides whether an unclear word shows in the exit status: the same four words give
    // success with false and unclear with true. The improved one changes neither.
    EXPECT_EQ(counts.exit_status(false), sweep::ExitStatus::success);
    EXPECT_EQ(counts.exit_status(true), sweep::ExitStatus::unclear);
    counts.add(Change::regressed);
    EXPECT_EQ(counts.exit_status(true), sweep::ExitStatus::regressed);  // a regression says more than an unclear size
    EXPECT_EQ(counts.total(), 5u);
}

TEST(VerdictWords, OlderFilesReadBack)
{
    // A second name for unclear, which describe prints as "unclear"; regressed is read in
    // capitals, as describe prints it.
    EXPECT_EQ(sweep::change_from("inconclusive"), Change::unclear);
    EXPECT_EQ(sweep::change_from("REGRESSED"), Change::regressed);
    EXPECT_EQ(sweep::change_from("same"), Change::same);
}

}  // namespace
