// The table and the outlier report of a matrix, from crafted CSVs given to the real latency-sweep with --resume:
// every pair is already in the file, so nothing is launched and the output is the report alone.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "support/tool.hpp"

namespace {

using sweep::test::matrix_time_limit;
using sweep::test::run_tool;
using sweep::test::ScratchDir;

struct ReportCase {
    std::string name;
    std::vector<std::string> args;  // the nodes and options, before --resume
    std::string csv;
    int status;
    std::string output;        // standard output, whole, or with `report_only` what follows the table
    bool report_only = false;  // the table is left out of the comparison
};

class MatrixReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(MatrixReport, FromAResumedFileWithEveryPair)
{
    const ReportCase &c = GetParam();
    // A core list "0-N": the crafted file is of those cores, which this process must be allowed to run on.
    const auto cores = std::find(c.args.begin(), c.args.end(), "--cores");
    if (cores != c.args.end() && std::next(cores) != c.args.end() && std::next(cores)->rfind("0-", 0) == 0 &&
        !sweep::test::cores_up_to_usable(std::stoi(std::next(cores)->substr(2)))) {
        GTEST_SKIP() << "the crafted matrix is of cores " << *std::next(cores)
                     << "; this process may not run on all of them";
    }
    const ScratchDir dir("matrix-report");
    std::ofstream(dir / "earlier.csv") << c.csv;
    std::vector<std::string> args{"matrix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--resume", (dir / "earlier.csv").string()});
    const sweep::test::Finished done = run_tool(args, {}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, c.status) << done.stderr_text;
    if (c.report_only) {
        const std::size_t blank = done.stdout_text.find("\n\n");
        ASSERT_NE(blank, std::string::npos) << done.stdout_text;
        EXPECT_EQ(done.stdout_text.substr(blank + 2), c.output);
    } else {
        EXPECT_EQ(done.stdout_text, c.output);
    }
    EXPECT_EQ(done.stderr_text.find("placement checks"), std::string::npos)
        << "something was launched: " << done.stderr_text;
}

// A matrix of cores 0-5 on a machine whose latency flips: run r of the p-th pair lies at the lower level (about
// 0.2 us) when (r + p) % 3 == 0 and at the upper one (about 0.67 us) otherwise, as runs spread over time meet
// both. A `slow` core (-1: none) adds 0.3 us to both levels of its pairs; the pair `upper_only` met the upper
// level in every run.
std::string flipping_matrix(int runs, int slow, std::pair<int, int> upper_only = {-1, -1})
{
    std::string csv = "a,b,size_bytes,loop,run,latency_us\n";
    int p = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b, ++p) {
            for (int r = 0; r < runs; ++r) {
                const bool lower = (r + p) % 3 == 0 && std::make_pair(a, b) != upper_only;
                double us = lower ? 0.20 + 0.005 * ((p + r) % 4) : 0.66 + 0.01 * ((7 * p + r) % 4);
                if (a == slow || b == slow) {
                    us += 0.3;
                }
                csv += std::to_string(a) + "," + std::to_string(b) + ",8,50000," + std::to_string(r + 1) + "," +
                       std::to_string(us) + "\n";
            }
        }
    }
    return csv;
}

// A matrix of cores 0-5 on a machine whose virtual CPUs sit together or apart: a pair measures about 0.12 us
// while both its cores are near the rest and about 0.57 us while either is apart, as this machine's do for seconds
// at a time. Core c is apart from run far_from[c] on (0: the whole matrix, `runs`: never); a `slow` core (-1:
// none) adds 0.3 us to its pairs at either level, which puts them between the levels or above both. Under load
// the upper level spreads: the pairs whose cores' numbers add up to an odd one sit `odd_pairs_higher` above it.
std::string apart_matrix(int runs, const std::vector<int> &far_from, int slow, double odd_pairs_higher = 0.0)
{
    std::string csv = "a,b,size_bytes,loop,run,latency_us\n";
    int p = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b, ++p) {
            for (int r = 0; r < runs; ++r) {
                const bool near = r < far_from[a] && r < far_from[b];
                double us = (near ? 0.12 : 0.57 + ((a + b) % 2 == 1 ? odd_pairs_higher : 0.0)) + 0.005 * ((p + r) % 3);
                if (a == slow || b == slow) {
                    us += 0.3;
                }
                csv += std::to_string(a) + "," + std::to_string(b) + ",8,50000," + std::to_string(r + 1) + "," +
                       std::to_string(us) + "\n";
            }
        }
    }
    return csv;
}

// Cores 0-5 where no pair whose figure is typical is seen to flip: core 5 apart from the rest for the whole matrix (its
// pairs at about 0.57 us), core 0 0.3 us slower, and pair 0-1 alone seen to flip, at 0.42 us and then, in its last
// three runs with core 1 apart, at 0.87 us: the machine's step, 0.45 us, from a slow core's pair.
std::string apart_core_beside_a_slow_one(int runs)
{
    std::string csv = "a,b,size_bytes,loop,run,latency_us\n";
    int p = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b, ++p) {
            for (int r = 0; r < runs; ++r) {
                const bool apart = b == 5 || (a == 0 && b == 1 && r >= runs - 3);
                const double us = (apart ? 0.57 : 0.12) + (a == 0 ? 0.3 : 0.0) + 0.005 * ((p + r) % 3);
                csv += std::to_string(a) + "," + std::to_string(b) + ",8,50000," + std::to_string(r + 1) + "," +
                       std::to_string(us) + "\n";
            }
        }
    }
    return csv;
}

// Cores 0-5, every pair steady at about 0.25 us but core 0's, 10.7 us slower (20 us before each send), two of which
// meet other jobs in their last three runs and double (about 21.9 us): a flip by the pair's own figure, not the
// machine's step.
std::string slow_core_slowed_again(int runs)
{
    std::string csv = "a,b,size_bytes,loop,run,latency_us\n";
    int p = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b, ++p) {
            for (int r = 0; r < runs; ++r) {
                const bool doubled = a == 0 && b <= 2 && r >= runs - 3;
                const double us = (a == 0 ? (doubled ? 21.9 : 10.7) : 0.25) + 0.005 * ((p + r) % 3);
                csv += std::to_string(a) + "," + std::to_string(b) + ",8,50000," + std::to_string(r + 1) + "," +
                       std::to_string(us) + "\n";
            }
        }
    }
    return csv;
}

const std::vector<std::string> six_cores{"--cores", "0-5", "--repeats", "9"};

std::string flip_note(int flipping)
{
    return std::to_string(flipping) +
           " of 15 pairs flip between levels (their runs fall into two or more), so each pair is judged on its lower "
           "level,\nwhich the flips do not move; the table shows that figure, and the files the medians too.\n";
}

// Medians: n1-n2 1.0, n1-n3 2.0, n1-n4 1.1, n2-n3 1.8, n2-n4 0.9, n3-n4 1.5; their median is 1.3, and 25% above
// it is 1.625. Three runs a pair, too few for levels: each is judged on its median with [min, max] (75%), so n1-n2,
// whose slowest run was 9 us, reaches over the boundary and is unclear.
const std::string four_hosts = "a,b,size_bytes,loop,run,latency_us\n"
                               "n1,n2,8,1000,1,1.000000\nn1,n2,8,1000,2,0.900000\nn1,n2,8,1000,3,9.000000\n"
                               "n1,n3,8,1000,1,2.000000\nn1,n3,8,1000,2,2.100000\nn1,n3,8,1000,3,1.900000\n"
                               "n1,n4,8,1000,1,1.100000\nn1,n4,8,1000,2,1.100000\nn1,n4,8,1000,3,1.100000\n"
                               "n2,n3,8,1000,1,1.800000\nn2,n3,8,1000,2,1.700000\nn2,n3,8,1000,3,1.900000\n"
                               "n2,n4,8,1000,1,0.900000\nn2,n4,8,1000,2,0.900000\nn2,n4,8,1000,3,0.900000\n"
                               "n3,n4,8,1000,1,1.500000\nn3,n4,8,1000,2,1.500000\nn3,n4,8,1000,3,1.500000\n";

const std::string hosts_title = "Median one-way latency in microseconds, the figure each pair is judged on, 8 B, by "
                                "pair of hosts (*: slow, ?: unclear, x: could not be placed)\n";

// Cores 0-3 at 64 B, one run a pair, in a CSV that lists a pair the other way round.
const std::string four_cores = "a,b,size_bytes,loop,run,latency_us\n"
                               "0,1,64,5000,1,0.300000\n0,2,64,5000,1,0.300000\n0,3,64,5000,1,0.300000\n"
                               "2,1,64,5000,1,0.300000\n1,3,64,5000,1,0.300000\n2,3,64,5000,1,0.900000\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixReport,
    ::testing::Values(
        ReportCase{"SlowHostFound",
                   {"--hosts", "n1,n2,n3,n4", "--repeats", "3"},
                   four_hosts,
                   0,
                   hosts_title + "       n2     n3     n4\n"
                                 "n1 1.000? 2.000* 1.100\n"
                                 "n2        1.800* 0.900\n"
                                 "n3               1.500\n"
                                 "\n"
                                 "Outliers: 2 of 6 pairs named slow, the interval of their figure lying wholly above "
                                 "the typical pair's 1.300 us by more than 25% and 0.1 us (above 1.625 us):\n"
                                 "   a   b   median_us         interval_us   excess\n"
                                 "  n1  n3       2.000      [1.900, 2.100]     +54%\n"
                                 "  n2  n3       1.800      [1.700, 1.900]     +38%\n"
                                 "Stands out: host n3 (in 2 of its 3 pairs).\n"
                                 "Unclear: 1 pair whose interval reaches over 1.625 us (more runs needed): n1-n2 "
                                 "[0.900, 9.000].\n"
                                 "Pairs: 2 slow, 3 typical, 1 unclear of 6.\n"},
        // 60% above 1.3 us is 2.08 us: n1-n3's [1.9, 2.1] reaches over it, unclear rather than typical.
        ReportCase{"HigherThresholdNoOutlier",
                   {"--hosts", "n1,n2,n3,n4", "--repeats", "3", "--threshold", "60%"},
                   four_hosts,
                   0,
                   hosts_title + "       n2     n3     n4\n"
                                 "n1 1.000? 2.000? 1.100\n"
                                 "n2        1.800  0.900\n"
                                 "n3               1.500\n"
                                 "\n"
                                 "No pair stands out: none of the 6 pairs lies wholly above the typical pair's 1.300 "
                                 "us by more than 60% and 0.1 us (above 2.080 us).\n"
                                 "Unclear: 2 pairs whose interval reaches over 2.080 us (more runs needed): n1-n2 "
                                 "[0.900, 9.000], n1-n3 [1.900, 2.100].\n"
                                 "Pairs: 0 slow, 4 typical, 2 unclear of 6.\n"},
        // One run a pair: a degenerate interval, judged as any other (its coverage, 0, is in the files).
        ReportCase{"OneSlowPairIsALinkOfItsOwn",
                   {"--cores", "0-3", "--size", "64", "--repeats", "1"},
                   four_cores,
                   0,
                   "Median one-way latency in microseconds, the figure each pair is judged on, 64 B, by pair of "
                   "cores (*: slow, ?: unclear, x: could not be placed)\n"
                   "       1      2      3\n"
                   "0 0.300  0.300  0.300\n"
                   "1        0.300  0.300\n"
                   "2               0.900*\n"
                   "\n"
                   "Outliers: 1 of 6 pairs named slow, the interval of their figure lying wholly above the typical "
                   "pair's 0.300 us by more than 25% and 0.1 us (above 0.400 us):\n"
                   "  a  b   median_us         interval_us   excess\n"
                   "  2  3       0.900      [0.900, 0.900]    +200%\n"
                   "No core stands out: none is in two thirds of its pairs among them or more; the slow pairs "
                   "are links of their own.\n"
                   "Pairs: 1 slow, 5 typical, 0 unclear of 6.\n"},
        // Every pair flips, and core 3 is slower by 0.3 us at both levels: its five pairs alone stand out, by their
        // lower level, while their medians are those of the upper level.
        ReportCase{"OneSlowCoreAmongFlippingPairs", six_cores, flipping_matrix(9, 3), 0,
                   "Outliers: 5 of 15 pairs named slow, the interval of their lower level lying wholly above the "
                   "typical pair's 0.210 us by more than 25% and 0.1 us (above 0.310 us):\n"
                   "  a  b   figure_us         interval_us   excess  levels\n"
                   "  0  3       0.510      [0.505, 0.515]    +143%  two levels, 0.510 us x3 and 0.975 us x6\n"
                   "  3  4       0.510      [0.500, 0.515]    +143%  two levels, 0.510 us x3 and 0.970 us x6\n"
                   "  3  5       0.510      [0.505, 0.515]    +143%  two levels, 0.510 us x3 and 0.980 us x6\n"
                   "  1  3       0.505      [0.500, 0.510]    +140%  two levels, 0.505 us x3 and 0.980 us x6\n"
                   "  2  3       0.505      [0.500, 0.515]    +140%  two levels, 0.505 us x3 and 0.975 us x6\n"
                   "Stands out: core 3 (in 5 of its 5 pairs).\n" +
                       flip_note(15) + "Pairs: 5 slow, 10 typical, 0 unclear of 15.\n",
                   true},
        ReportCase{"EveryPairFlipsNoneStandsOut", six_cores, flipping_matrix(9, -1), 0,
                   "No pair stands out: none of the 15 pairs' lower levels lies wholly above the typical pair's 0.210 "
                   "us by more than 25% and 0.1 us (above 0.310 us).\n" +
                       flip_note(15) + "Pairs: 0 slow, 15 typical, 0 unclear of 15.\n",
                   true},
        // A pair whose runs all met the upper level cannot show its figure: unclear, counted, not slow.
        ReportCase{"APairSeenAtTheUpperLevelOnlyIsUnclear", six_cores, flipping_matrix(9, -1, {1, 4}), 0,
                   "No pair stands out: none of the 15 pairs' lower levels lies wholly above the typical pair's 0.210 "
                   "us by more than 25% and 0.1 us (above 0.310 us).\n"
                   "Unclear: 1 pair whose runs all met the upper level of the pairs that flip (0.675 us),\n"
                   "which says nothing of its lower level: 1-4.\n" +
                       flip_note(14) + "Pairs: 0 slow, 14 typical, 1 unclear of 15.\n",
                   true},
        // Core 3 apart from the rest for the whole matrix: its pairs sit at the upper level that cores 4 and 5
        // flip to, which says nothing of a slower core: unclear, and no core named.
        ReportCase{"ACoreApartForTheWholeMatrixIsUnclear", six_cores, apart_matrix(9, {9, 9, 9, 0, 5, 5}, -1), 0,
                   "No pair stands out: none of the 15 pairs' lower levels lies wholly above the typical pair's 0.125 "
                   "us by more than 25% and 0.1 us (above 0.225 us).\n"
                   "Unclear: 5 pairs whose runs all met the upper level of the pairs that flip (0.575 us),\n"
                   "which says nothing of their lower level: 0-3, 1-3, 2-3, 3-4, 3-5.\n" +
                       flip_note(7) + "Pairs: 0 slow, 10 typical, 5 unclear of 15.\n",
                   true},
        // Most pairs apart (cores 4 and 5 the whole matrix, 3 from run 6), so the median pair lies at the upper
        // level (0.575 us) and the typical pair is taken at the lowest level of the pairs' figures (0.125 us); core
        // 1, 0.3 us slower, has pairs between the levels and above both, all named. The pairs at the upper level
        // are unclear.
        ReportCase{"ASlowCoreAmongPairsMostlyApartIsNamed", six_cores, apart_matrix(9, {9, 9, 9, 6, 0, 0}, 1), 0,
                   "Outliers: 5 of 15 pairs named slow, the interval of their lower level lying wholly above the "
                   "typical pair's 0.125 us by more than 25% and 0.1 us (above 0.225 us):\n"
                   "  a  b   figure_us         interval_us   excess  levels\n"
                   "  1  4       0.875      [0.870, 0.880]    +600%  one level, 0.875 us x9\n"
                   "  1  5       0.875      [0.870, 0.880]    +600%  one level, 0.875 us x9\n"
                   "  0  1       0.425      [0.420, 0.430]    +240%  one level, 0.425 us x9\n"
                   "  1  2       0.425      [0.420, 0.430]    +240%  one level, 0.425 us x9\n"
                   "  1  3       0.425      [0.420, 0.430]    +240%  two levels, 0.425 us x6 and 0.875 us x3\n"
                   "Stands out: core 1 (in 5 of its 5 pairs).\n"
                   "Unclear: 7 pairs whose runs all met the upper level of the pairs that flip (0.575 us),\n"
                   "which says nothing of their lower level: 0-4, 0-5, 2-4, 2-5, 3-4, 3-5, 4-5.\n" +
                       flip_note(3) + "Pairs: 5 slow, 3 typical, 7 unclear of 15.\n",
                   true},
        ReportCase{"TheSameMachineUnmodifiedNamesNothing", six_cores, apart_matrix(9, {9, 9, 9, 6, 0, 0}, -1), 0,
                   "No pair stands out: none of the 15 pairs' lower levels lies wholly above the typical pair's 0.125 "
                   "us by more than 25% and 0.1 us (above 0.225 us).\n"
                   "Unclear: 9 pairs whose runs all met the upper level of the pairs that flip (0.575 us),\n"
                   "which says nothing of their lower level: 0-4, 0-5, 1-4, 1-5, 2-4, 2-5, 3-4, 3-5, 4-5.\n" +
                       flip_note(3) + "Pairs: 0 slow, 6 typical, 9 unclear of 15.\n",
                   true},
        // No typical pair flips, so the median (0.42 us, core 0's own near level) would be the typical pair and core
        // 5's pairs above it: the upper level is taken from the step of the one pair that flips, core 0 named alone,
        // core 5's pairs at the upper level unclear.
        ReportCase{"ASlowCoreFoundByTheStepOfItsOwnPairs", six_cores, apart_core_beside_a_slow_one(9), 0,
                   "Outliers: 5 of 15 pairs named slow, the interval of their lower level lying wholly above the "
                   "typical pair's 0.125 us by more than 25% and 0.1 us (above 0.225 us):\n"
                   "  a  b   figure_us         interval_us   excess  levels\n"
                   "  0  5       0.875      [0.870, 0.880]    +600%  one level, 0.875 us x9\n"
                   "  0  1       0.425      [0.420, 0.430]    +240%  two levels, 0.425 us x6 and 0.875 us x3\n"
                   "  0  2       0.425      [0.420, 0.430]    +240%  one level, 0.425 us x9\n"
                   "  0  3       0.425      [0.420, 0.430]    +240%  one level, 0.425 us x9\n"
                   "  0  4       0.425      [0.420, 0.430]    +240%  one level, 0.425 us x9\n"
                   "Stands out: core 0 (in 5 of its 5 pairs).\n"
                   "Unclear: 4 pairs whose runs all met the upper level of the pairs that flip (0.575 us),\n"
                   "which says nothing of their lower level: 1-5, 2-5, 3-5, 4-5.\n" +
                       flip_note(1) + "Pairs: 5 slow, 6 typical, 4 unclear of 15.\n",
                   true},
        // The only pairs that flip are a slow core's, by their own figure: no step of the machine's, so no upper
        // level taken from it, and the core is named.
        ReportCase{"ASlowCoresOwnFlipsAreNoStepOfTheMachines", six_cores, slow_core_slowed_again(9), 0,
                   "Outliers: 5 of 15 pairs named slow, the interval of their lower level lying wholly above the "
                   "typical pair's 0.255 us by more than 25% and 0.1 us (above 0.355 us):\n"
                   "  a  b   figure_us         interval_us   excess  levels\n"
                   "  0  1      10.705    [10.700, 10.710]   +4098%  two levels, 10.7 us x6 and 21.9 us x3\n"
                   "  0  2      10.705    [10.700, 10.710]   +4098%  two levels, 10.7 us x6 and 21.9 us x3\n"
                   "  0  3      10.705    [10.700, 10.710]   +4098%  one level, 10.7 us x9\n"
                   "  0  4      10.705    [10.700, 10.710]   +4098%  one level, 10.7 us x9\n"
                   "  0  5      10.705    [10.700, 10.710]   +4098%  one level, 10.7 us x9\n"
                   "Stands out: core 0 (in 5 of its 5 pairs).\n" +
                       flip_note(2) + "Pairs: 5 slow, 10 typical, 0 unclear of 15.\n",
                   true},
        // The upper level spread from 0.57 to 0.77 us: every pair of core 3 lies within that range, unclear.
        ReportCase{"ACoreApartAtASpreadUpperLevelIsUnclear", six_cores, apart_matrix(9, {9, 9, 9, 0, 5, 5}, -1, 0.2), 0,

                   "No pair stands out: none of the 15 pairs' lower levels lies wholly above the typical pair's 0.125 "
                   "us by more than 25% and 0.1 us (above 0.225 us).\n"
                   "Unclear: 5 pairs whose runs all met the upper level of the pairs that flip (0.772 us),\n"
                   "which says nothing of their lower level: 0-3, 2-3, 3-4, 1-3, 3-5.\n" +
                       flip_note(7) + "Pairs: 0 slow, 10 typical, 5 unclear of 15.\n",
                   true},
        // --fail-unclear: a pair left unclear is an exit status of its own.
        ReportCase{"FailUnclear",
                   {"--cores", "0-5", "--repeats", "9", "--fail-unclear"},
                   flipping_matrix(9, -1, {1, 4}),
                   4,
                   "No pair stands out: none of the 15 pairs' lower levels lies wholly above the typical pair's 0.210 "
                   "us by more than 25% and 0.1 us (above 0.310 us).\n"
                   "Unclear: 1 pair whose runs all met the upper level of the pairs that flip (0.675 us),\n"
                   "which says nothing of its lower level: 1-4.\n" +
                       flip_note(14) + "Pairs: 0 slow, 14 typical, 1 unclear of 15.\n",
                   true}),
    [](const auto &info) { return info.param.name; });

TEST(MatrixReport, UnreadableLineIsNamedByFileAndLine)
{
    const ScratchDir dir("matrix-report-bad");
    std::ofstream(dir / "bad.csv") << "a,b,size_bytes,loop,run,latency_us\nn1,n2,8,1000,1,0.5\nn1,n2,8,1000,2,fast\n";
    const sweep::test::Finished done =
        run_tool({"matrix", "--hosts", "n1,n2", "--resume", (dir / "bad.csv").string()}, {}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 2);
    EXPECT_NE(done.stderr_text.find((dir / "bad.csv").string() + ":3:"), std::string::npos) << done.stderr_text;
}

}  // namespace

namespace {

// Twelve hosts whose every pair ran once far slower: 66 pairs unclear, too many for one line. The report names the
// 24 that reach furthest, wrapped, each line within 120 characters, and counts the rest.
TEST(MatrixReportUnclear, ManyPairsAreWrappedAndCounted)
{
    std::string csv = "a,b,size_bytes,loop,run,latency_us\n";
    std::string hosts;
    int p = 0;
    for (int a = 1; a <= 12; ++a) {
        hosts += (a > 1 ? "," : "") + fmt::format("h{:02}", a);
        for (int b = a + 1; b <= 12; ++b, ++p) {
            for (int r = 1; r <= 3; ++r) {
                csv += fmt::format("h{:02},h{:02},8,1000,{},{:.6f}\n", a, b, r, r == 3 ? 5.0 + 0.01 * p : 1.0);
            }
        }
    }
    const ScratchDir dir("matrix-report-unclear");
    std::ofstream(dir / "earlier.csv") << csv;
    const sweep::test::Finished done =
        run_tool({"matrix", "--hosts", hosts, "--repeats", "3", "--resume", (dir / "earlier.csv").string()}, {},
                 matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    const std::vector<std::string> lines = sweep::test::lines_of(done.stdout_text);
    const auto head = std::find(lines.begin(), lines.end(),
                                "Unclear: 66 pairs whose interval reaches over 1.250 us (more runs needed), those "
                                "reaching furthest first:");
    ASSERT_NE(head, lines.end()) << done.stdout_text;
    std::vector<std::string> named;
    auto line = head + 1;
    for (; line != lines.end() && line->rfind("  h", 0) == 0; ++line) {
        EXPECT_LE(line->size(), 120u) << *line;
        for (std::size_t at = line->find('h'); at != std::string::npos; at = line->find(" h", at + 1)) {
            named.push_back(line->substr(at + (line->at(at) == ' ' ? 1 : 0), 7));
        }
    }
    ASSERT_EQ(named.size(), 24u) << done.stdout_text;
    EXPECT_EQ(named.front(), "h11-h12") << "the one reaching furthest first";
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(*line, "  and 42 more (every pair's interval: the --summary CSV and the JSON).");
}

}  // namespace
