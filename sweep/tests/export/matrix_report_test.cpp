// The table and the outlier report of a matrix, from crafted CSVs given to the real latency-sweep with --resume:
// every pair is already in the file, so nothing is launched and the output is the report alone.
#include <gtest/gtest.h>

#include <fstream>

#include "support/matrix_support.hpp"

namespace {

using matrix_test::run_sweep_tool;
using matrix_test::ScratchDir;

struct ReportCase {
    std::string name;
    std::vector<std::string> args;  // the nodes and options, before --resume
    std::string csv;
    int status;
    std::string output;  // standard output, whole
};

class MatrixReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(MatrixReport, FromAResumedFileWithEveryPair)
{
    const ReportCase &c = GetParam();
    const ScratchDir dir("matrix-report");
    std::ofstream(dir / "earlier.csv") << c.csv;
    std::vector<std::string> args{"matrix"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--resume", (dir / "earlier.csv").string()});
    const matrix_test::Finished done = run_sweep_tool(args, dir);
    EXPECT_EQ(done.status, c.status) << done.err;
    EXPECT_EQ(done.out, c.output);
}

// Medians: n1-n2 1.0, n1-n3 2.0, n1-n4 1.1, n2-n3 1.8, n2-n4 0.9, n3-n4 1.5; their median is 1.3, and 25% above
// it is 1.625. Each median is the middle of three runs, whatever the slowest run was.
const std::string four_hosts = "a,b,size_bytes,loop,run,latency_us\n"
                               "n1,n2,8,1000,1,1.000000\nn1,n2,8,1000,2,0.900000\nn1,n2,8,1000,3,9.000000\n"
                               "n1,n3,8,1000,1,2.000000\nn1,n3,8,1000,2,2.100000\nn1,n3,8,1000,3,1.900000\n"
                               "n1,n4,8,1000,1,1.100000\nn1,n4,8,1000,2,1.100000\nn1,n4,8,1000,3,1.100000\n"
                               "n2,n3,8,1000,1,1.800000\nn2,n3,8,1000,2,1.700000\nn2,n3,8,1000,3,1.900000\n"
                               "n2,n4,8,1000,1,0.900000\nn2,n4,8,1000,2,0.900000\nn2,n4,8,1000,3,0.900000\n"
                               "n3,n4,8,1000,1,1.500000\nn3,n4,8,1000,2,1.500000\nn3,n4,8,1000,3,1.500000\n";

const std::string four_hosts_table =
    "Median one-way latency in microseconds, 8 B, by pair of hosts (x: could not be placed)\n"
    "      n2    n3    n4\n"
    "n1 1.000 2.000 1.100\n"
    "n2       1.800 0.900\n"
    "n3             1.500\n"
    "\n";

// Cores 0-3 at 64 B, one run a pair, in a CSV that also holds another size (left out) and lists a pair the
// other way round.
const std::string four_cores = "a,b,size_bytes,loop,run,latency_us\n"
                               "0,1,64,5000,1,0.300000\n0,2,64,5000,1,0.300000\n0,3,64,5000,1,0.300000\n"
                               "2,1,64,5000,1,0.300000\n1,3,64,5000,1,0.300000\n2,3,64,5000,1,0.900000\n"
                               "2,3,8,5000,1,5.000000\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixReport,
    ::testing::Values(
        ReportCase{"SlowHostFound",
                   {"--hosts", "n1,n2,n3,n4"},
                   four_hosts,
                   0,
                   four_hosts_table +
                       "Outliers: 2 of 6 pairs exceed the median of all pairs (1.300 us) by more than 25%:\n"
                       "   a   b   median_us   excess\n"
                       "  n1  n3       2.000     +54%\n"
                       "  n2  n3       1.800     +38%\n"
                       "Most often in them: host n3 (2 of 2 slow pairs)\n"},
        ReportCase{"HigherThresholdNoOutlier",
                   {"--hosts", "n1,n2,n3,n4", "--threshold", "60%"},
                   four_hosts,
                   0,
                   four_hosts_table +
                       "No outliers: none of the 6 pairs exceeds the median of all pairs (1.300 us) by more than "
                       "60%.\n"},
        ReportCase{"OneSlowPairNamesBothCores",
                   {"--cores", "0-3", "--size", "64", "--repeats", "1"},
                   four_cores,
                   0,
                   "Median one-way latency in microseconds, 64 B, by pair of cores (x: could not be placed)\n"
                   "      1     2     3\n"
                   "0 0.300 0.300 0.300\n"
                   "1       0.300 0.300\n"
                   "2             0.900\n"
                   "\n"
                   "Outliers: 1 of 6 pairs exceeds the median of all pairs (0.300 us) by more than 25%:\n"
                   "  a  b   median_us   excess\n"
                   "  2  3       0.900    +200%\n"
                   "Most often in them: cores 2, 3 (1 of 1 slow pairs each)\n"}),
    [](const auto &info) { return info.param.name; });

TEST(MatrixReport, UnreadableLineIsNamedByFileAndLine)
{
    const ScratchDir dir("matrix-report-bad");
    std::ofstream(dir / "bad.csv") << "a,b,size_bytes,loop,run,latency_us\nn1,n2,8,1000,1,0.5\nn1,n2,8,1000,2,fast\n";
    const matrix_test::Finished done =
        run_sweep_tool({"matrix", "--hosts", "n1,n2", "--resume", (dir / "bad.csv").string()}, dir);
    EXPECT_EQ(done.status, 2);
    EXPECT_NE(done.err.find((dir / "bad.csv").string() + ":3:"), std::string::npos) << done.err;
}

}  // namespace
