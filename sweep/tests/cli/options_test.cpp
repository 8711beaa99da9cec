// Option values and programs refused through the real binary, before anything is launched: exit status 2 and a
// message that names the option and what it takes, or the program and what is wrong with it, whichever verb.
#include "launch/affinity.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A CPU this process may not run on (the test machine's mask ends before the last CPU number handled).
std::string outside_cpu()
{
    // Takes the last entry as the highest CPU, so it relies on usable_cores() being non-empty and
    // in ascending order. With a mask of 0 to 3 it gives "4".
    return std::to_string(sweep::usable_cores().back() + 1);
}

// One refused command line. The name ends up in the test's own name through the lambda at the end
// of the table, so it must be unique there and hold only letters, digits and underscores, as
// GoogleTest demands.
struct RefusedCase {
    std::string name;
    std::vector<std::string> args;
    // Matched as a substring, so a row may give only the part of the message it cares about.
    std::string message;  // expected in standard error
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase. Without it a failing case would be described by a dump of the struct's bytes.
void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedOption : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOption, ExitsWithTwoAndSaysWhy)
{
    const RefusedCase &c = GetParam();
    // Guards the rows built on outside_cpu(). Were the last usable CPU max_cpu itself, the next
    // number would be beyond what the tool handles, and a different refusal than the one about the
    // mask would be due. The check stands in the shared body, so on such a machine the other rows
    // stop here too.
    ASSERT_LE(sweep::usable_cores().back() + 1, sweep::max_cpu);
    const sweep::test::Finished result = sweep::test::run_tool(c.args, 30s);
    // Checked apart from the status, so that a tool stopped by the time limit or a signal is
    // reported as that, with why(), and not just as a wrong number.
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    // Tighter than the 30 s limit above: a tool that exits with 2 and the right message after 12 s
    // passes the other checks and fails here, since a refusal has no measurement to wait for.
    EXPECT_LT(result.wall, 10s);
}

// Worked out from the test process's own CPU mask. A child process inherits that mask, so the tool
// is expected to print the same list.
const std::string usable = sweep::format_core_list(sweep::usable_cores());

// Some values are picked to slip past a careless check. 4294967297 is 2^32 + 1 and would become a
// valid loop count of 1 if cut to 32 bits. Every ordered comparison with nan is false, so a test
// for "below the minimum or above the maximum" alone would let it through. The compare row names
// a.csv and b.csv without creating them: the threshold has to be refused whether or not they
// exist.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOption,
    testing::Values(
        RefusedCase{"RunCoreOutsideTheMask",
                    {"run", "--sizes", "8", "--repeats", "1", "--cores", "0," + outside_cpu()},
                    "--cores: CPU " + outside_cpu() + " is not one this process may run on; it may run on " + usable},
        RefusedCase{"MatrixCoreOutsideTheMask",
                    {"matrix", "--repeats", "1", "--cores", "0," + outside_cpu()},
                    "--cores: CPU " + outside_cpu() + " is not one this process may run on"},
        RefusedCase{"MatrixCoresBeyondAnyCpu",
                    {"matrix", "--cores", "0-100000"},
                    "is beyond the CPU numbers this tool handles, 0 to 1023"},
        RefusedCase{"MatrixConcurrentZero",
                    {"matrix", "--cores", "0,1", "--concurrent", "0"},
                    "--concurrent 0: a number of pairs from 1 up, or all"},
        RefusedCase{"MatrixConcurrentWord",
                    {"matrix", "--cores", "0,1", "--concurrent", "some"},
                    "--concurrent some: a number of pairs from 1 up, or all"},
        RefusedCase{"MatrixCoresEmpty", {"matrix", "--cores", ""}, "--cores: an empty value means nothing here"},
        RefusedCase{"MatrixHostsEmpty", {"matrix", "--hosts", ""}, "--hosts: an empty value means nothing here"},
        RefusedCase{"RunSizesEmpty", {"run", "--sizes", ""}, "--sizes is empty"},
        RefusedCase{"MatrixLoopBeyond32Bits", {"matrix", "--loop", "4294967297"}, "--loop takes auto or a count"},
        RefusedCase{"MatrixThresholdNaN", {"matrix", "--threshold", "nan"}, "--threshold takes a percentage"},
        RefusedCase{"CompareThresholdNaN",
                    {"compare", "--threshold", "nan", "a.csv", "b.csv"},
                    "--threshold takes a percentage"},
        RefusedCase{"RunTimeoutNaN", {"run", "--timeout", "nan"}, "--timeout: takes seconds"},
        RefusedCase{"MatrixTimeoutNegative", {"matrix", "--timeout", "-1"}, "--timeout: takes seconds"},
        RefusedCase{"RunWindowNaN", {"run", "--window-ms", "nan"}, "--window-ms takes milliseconds from 1 to 600000"},
        RefusedCase{"MatrixWindowNaN", {"matrix", "--window-ms", "nan"}, "--window-ms takes milliseconds"},
        RefusedCase{"RunCoresWithLauncherWords",
                    {"run", "--cores", "0,1", "--", sweep::test::stand_in, "ok"},
                    "--cores places the built-in launcher's ranks"},
        RefusedCase{"RunLatencyIsAFolder",
                    {"run", "--sizes", "8", "--latency", "/tmp"},
                    "the benchmark '/tmp' is a directory, not a program (see --latency)"},
        RefusedCase{"RunLatencyMissing",
                    {"run", "--sizes", "8", "--latency", "/nonexistent/latency"},
                    "the benchmark '/nonexistent/latency' does not exist (see --latency)"},
        RefusedCase{"RunLatencyNotOnPath",
                    {"run", "--sizes", "8", "--latency", "no-such-latency"},
                    "the benchmark 'no-such-latency' was not found on PATH (see --latency)"},
        RefusedCase{"MatrixLatencyNotOnPath",
                    {"matrix", "--cores", "0,1", "--latency", "no-such-latency"},
                    "the benchmark 'no-such-latency' was not found on PATH (see --latency)"},
        RefusedCase{"MatrixLatencyIsAFolder",
                    {"matrix", "--cores", "0,1", "--latency", "/tmp"},
                    "the benchmark '/tmp' is a directory, not a program (see --latency)"},
        RefusedCase{"RunLauncherMissing",
                    {"run", "--sizes", "8", "--", "/nonexistent/mpiexec", "-n", "2"},
                    "the launcher '/nonexistent/mpiexec' was not found"},
        // One message for every wrong count of cores, the tool's own, not the parser's.
        RefusedCase{"RunOneCore", {"run", "--cores", "3"}, "--cores takes two different CPUs, e.g. --cores 2,3"},
        RefusedCase{"RunOneCoreTwice", {"run", "--cores", "3,3"}, "--cores takes two different CPUs, e.g. --cores 2,3"},
        RefusedCase{"RunThreeCores", {"run", "--cores", "1,2,3"}, "--cores takes two different CPUs, e.g. --cores 2,3"},
        RefusedCase{"AbOneBaseCore",
                    {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark,
                     "--base-cores", "3"},
                    "--base-cores takes two different CPUs, e.g. --base-cores 2,3"},
        RefusedCase{"AbThreeNewCores",
                    {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark,
                     "--new-cores", "1,2,3"},
                    "--new-cores takes two different CPUs, e.g. --new-cores 2,3"},
        RefusedCase{"PlotWithoutInputs",
                    {"plot", "-o", "never-drawn.svg"},
                    "plot needs the files to draw, e.g. latency-sweep plot sweep.csv -o sweep.svg"},
        RefusedCase{"MatrixLauncherNotOnPath",
                    {"matrix", "--cores", "0,1", "--", "no-such-launcher"},
                    "the launcher 'no-such-launcher' was not found on PATH"}),
    [](const auto &info) { return info.param.name; });

// Every verb's --help ends with its exit statuses, as a script that checks $? needs them.
class HelpExitStatuses : public testing::TestWithParam<std::string> {};

// The verb is given with --help and nothing else, so help has to win over missing arguments: plot
// on its own is refused for want of --output, yet plot --help must succeed.
TEST_P(HelpExitStatuses, AreListed)
{
    const sweep::test::Finished result = sweep::test::run_tool({GetParam(), "--help"}, 30s);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    // Looked for in standard output, because help that was asked for is an answer and not an
    // error. The space after the 0 makes it a whole number, not the start of a longer one.
    EXPECT_NE(result.stdout_text.find("Exit status: 0 "), std::string::npos) << result.stdout_text;
    // The leading space does the same for the 2: "12 bad" would not match.
    EXPECT_NE(result.stdout_text.find(" 2 bad "), std::string::npos) << result.stdout_text;
}

// No name generator is given, so GoogleTest numbers the cases by position: run is /0 and compare
// is /4. Inserting a verb in the middle renumbers those after it, which matters to anyone who
// filters by number.
INSTANTIATE_TEST_SUITE_P(Verbs, HelpExitStatuses, testing::Values("run", "plot", "ab", "matrix", "compare"));

}  // namespace
