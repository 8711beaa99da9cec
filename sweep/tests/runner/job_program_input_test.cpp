// The one-job programs started by hand under the real launcher with numbers out of range: each refuses with its
// own message and exit status 2, rather than wrapping a number into a plan that measures nothing, or for ever.
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace sweep::test;

// One out-of-range number and the refusal it must get. The matrix program takes its plan from
// `args` and leaves `input` empty; the sizes program takes no arguments and reads its plan from
// `input`.
struct ProgramInput {
    std::string name;
    std::string program;            // MATRIX_PROGRAM or SIZES_PROGRAM
    std::vector<std::string> args;  // after the program's name
    std::string input;              // its standard input
    std::string says;
};

class JobProgramInput : public testing::TestWithParam<ProgramInput> {};

TEST_P(JobProgramInput, RefusesANumberOutOfRange)
{
    const ProgramInput &c = GetParam();
    if (sweep::usable_cores().size() < 2) {
        // The command line below starts two ranks whatever the row, so a machine with one usable
        // CPU skips.
        GTEST_SKIP() << "two ranks need two usable CPUs";
    }
    const ScratchDir dir("job-program-input");
    {
        // The inner scope closes the stream, so the text is flushed to the file before the shell
        // opens it.
        std::ofstream(dir / "input") << c.input;
    }
    // The second "sh" becomes $0 of the script, so "$@" starts at the launcher's first word. The
    // path `input` is relative and resolves because the command runs in `dir`; exec replaces the
    // shell with the launcher.
    std::vector<std::string> argv{"sh", "-c", "exec \"$@\" < input", "sh"};
    const std::vector<std::string> launcher = built_launcher_words();
    argv.insert(argv.end(), launcher.begin(), launcher.end());
    argv.insert(argv.end(), {MPIEXEC_NUMPROC_FLAG, "2", c.program});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The two variables let Open MPI's launcher start as root, as in a container. The time limit
    // turns a plan that was accepted and runs on and on into a failure instead of a stuck test.
    const Finished done =
        test_support::run({.argv = argv,
                           .environment = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"},
                           .time_limit = std::chrono::seconds(60),
                           .folder = dir.path()});
    EXPECT_EQ(done.exit_code, 2) << done.how << "\n" << done.stdout_text << done.stderr_text;
    EXPECT_NE(done.stderr_text.find(c.says), std::string::npos) << done.stderr_text;
    // A "done" would mean that the plan was accepted and run to its end.
    EXPECT_EQ(done.stdout_text.find("done"), std::string::npos) << done.stdout_text;
}

std::vector<std::string> matrix_plan(const std::string &option, const std::string &value)
{
    // The option under test comes last, so a --loop or --repeats row gives that option twice,
    // first with a good value. The refusal must name the second one.
    return {"--kind", "core", "--nodes", "0,1", "--loop", "10", "--repeats", "1", option, value};
}

ProgramInput matrix_case(const std::string &name, const std::string &option, const std::string &value)
{
    // The message is matched up to the colon after the value; the reason that follows is left
    // free.
    return {name, MATRIX_PROGRAM, matrix_plan(option, value), "", "latency-matrix: " + option + " " + value + ": "};
}

ProgramInput sizes_case(const std::string &name, const std::string &line)
{
    return {name, SIZES_PROGRAM, {}, line + "\n", "latency-sizes: not a run in range"};
}

// 2147483648 is one past the largest 32-bit int. 4294967297 is 2^32 + 1 and would wrap to 1,
// 4294967295 would wrap to -1, and 18446744073709551617 is 2^64 + 1. Other rows fit their type and
// must be refused all the same: 1000001 repeats, a loop of 2000000001, or two pairs at once where
// nodes 0 and 1 make a single pair.
INSTANTIATE_TEST_SUITE_P(Table, JobProgramInput,
                         testing::Values(matrix_case("RepeatsPastAnInt", "--repeats", "2147483648"),
                                         matrix_case("RepeatsWrappingToOne", "--repeats", "4294967297"),
                                         matrix_case("RepeatsPastTheCommandLines", "--repeats", "1000001"),
                                         matrix_case("SkipOfAWholeLongLong", "--skip", "9223372036854775807"),
                                         matrix_case("LoopOfAWholeLongLong", "--loop", "9223372036854775807"),
                                         matrix_case("WindowWrappingToOneMillisecond", "--window-ms", "4294967297"),
                                         matrix_case("DoneWrappingToMinusOne", "--done", "4294967295"),
                                         matrix_case("DoneCountBeyondThePairs", "--done", "0*99999999999"),
                                         matrix_case("LimitPastAnInt", "--limit-ms", "4294967297"),
                                         matrix_case("MorePairsAtOnceThanTheNodesHold", "--at-once", "2"),
                                         matrix_case("SizeAboveTheLargestMessage", "--size", "4198401"),
                                         sizes_case("LoopPastALongLong", "99999999999999999999 8 0"),
                                         sizes_case("LoopWrappingPastTwoToThe64", "18446744073709551617 8 0"),
                                         sizes_case("LoopPastTheCommandLines", "2000000001 8 0"),
                                         sizes_case("SkipPastALongLong", "10 8 99999999999999999999"),
                                         sizes_case("SizePastALongLong", "10 99999999999999999999 0")),
                         [](const auto &info) { return info.param.name; });

}  // namespace
