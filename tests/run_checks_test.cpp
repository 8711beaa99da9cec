// End to end through the real launcher: what each command line writes, on which stream, and the exit status.

#include "mpi_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string usage = "Usage: latency loop msg_size [skip]\n";
const std::string process_count = "\nUsage: only two processors allowed in this test\n";
const std::string too_large = "Maximum message size is 4198400\n";
const std::string negative_size = "Minimum message size is 0\n";
const std::string no_loop = "Minimum loop count is 1\n";
const std::string negative_skip = "Minimum skip count is 0\n";
const std::string too_many_iterations = "Maximum loop + skip is 2147483647\n";

struct RunCase {
    std::string name;
    int processes;
    std::vector<std::string> arguments;
    std::string error_text;  // written to standard error by `writers` processes
    int writers;
    std::optional<int> result_size;  // a run: standard output is exactly the result line for this size
};

std::ostream &operator<<(std::ostream &out, const RunCase &c)
{
    return out << c.name;
}

// The processes of a job write to standard error in no fixed order, so texts are compared as sorted lines.
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const auto stop = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; i++) {
        all += text;
    }
    return all;
}

class RunChecks : public testing::TestWithParam<RunCase> {};

TEST_P(RunChecks, WritesExactlyItsTextsAndExitsZero)
{
    const RunCase &c = GetParam();
    const Finished job = run_job(c.processes, c.arguments);

    EXPECT_EQ(job.exit_code, 0);
    EXPECT_EQ(sorted_lines(job.stderr_text), sorted_lines(repeated(c.error_text, c.writers))) << "standard error:\n"
                                                                                              << job.stderr_text;
    if (c.result_size) {
        const std::regex result_line(std::to_string(*c.result_size) + "\t[0-9]+\\.[0-9]{6}\t\n");
        EXPECT_TRUE(std::regex_match(job.stdout_text, result_line)) << "standard output:\n" << job.stdout_text;
    } else {
        EXPECT_EQ(job.stdout_text, "");
    }
}

const RunCase run_cases[] = {
    // Too few arguments: every process writes the usage text, whatever the process count.
    {"NoArgumentTwoProcesses", 2, {}, usage, 2, {}},
    {"OneArgumentTwoProcesses", 2, {"10"}, usage, 2, {}},
    {"NoArgumentOneProcess", 1, {}, usage, 1, {}},
    {"OneArgumentThreeProcesses", 3, {"10"}, usage, 3, {}},
    // A job of other than two processes: rank 0 alone says so, before the size is looked at.
    {"OneProcess", 1, {"10", "8"}, process_count, 1, {}},
    {"ThreeProcesses", 3, {"10", "8"}, process_count, 1, {}},
    {"ThreeProcessesSizeTooLarge", 3, {"10", "4198401"}, process_count, 1, {}},
    // The size limit.
    {"LargestSizeRuns", 2, {"10", "4198400"}, "", 0, 4198400},
    {"SizeAboveLargest", 2, {"10", "4198401"}, too_large, 2, {}},
    // Parameters that cannot run, from every process; the first failed check decides.
    {"NegativeSize", 2, {"10", "-1"}, negative_size, 2, {}},
    {"ZeroLoop", 2, {"0", "8"}, no_loop, 2, {}},
    {"NegativeSkip", 2, {"10", "8", "-1"}, negative_skip, 2, {}},
    {"LoopPlusSkipTooLarge", 2, {"2147483647", "8", "1"}, too_many_iterations, 2, {}},
    {"SizeTooLargeBeforeTheRest", 2, {"0", "4198401", "-1"}, too_large, 2, {}},
    {"NegativeSizeBeforeLoop", 2, {"0", "-1", "-1"}, negative_size, 2, {}},
    {"ZeroLoopBeforeSkip", 2, {"0", "8", "-1"}, no_loop, 2, {}},
    // Valid runs: one result line from rank 0, nothing on standard error.
    {"ZeroSize", 2, {"10", "0"}, "", 0, 0},
    {"FourthArgumentIgnored", 2, {"10", "8", "5", "junk"}, "", 0, 8},
    // Arguments read as atoi reads them.
    {"NonNumericIsZero", 2, {"10", "abc"}, "", 0, 0},
    {"NonNumericLoopIsZero", 2, {"abc", "8"}, no_loop, 2, {}},
    {"DigitsThenLetters", 2, {"10", "12abc"}, "", 0, 12},
    {"LeadingSpaceAndSign", 2, {"10", " +8"}, "", 0, 8},
    {"LowThirtyTwoBits", 2, {"10", "4294967304"}, "", 0, 8},
    {"LowThirtyTwoBitsNegative", 2, {"10", "2147483648"}, negative_size, 2, {}},
    {"SaturatedThenLowThirtyTwoBits", 2, {"10", "99999999999999999999"}, negative_size, 2, {}},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, RunChecks, testing::ValuesIn(run_cases),
                         [](const auto &info) { return info.param.name; });

}  // namespace
