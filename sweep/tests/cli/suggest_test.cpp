// A mistyped verb or option, through the real binary: exit status 2, every line of the message with the tool's
// prefix, and the name that was likely meant, whichever verb; the old spelling of an option still works.
#include "cli/suggest.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

struct MistypedCase {
    std::string name;
    std::vector<std::string> args;
    // A row that ends in "\n" also proves that nothing follows on that line, so "run has no option
    // --zzzzzz\n" fails if a suggestion is added after it.
    std::string said;  // expected in standard error
};

void PrintTo(const MistypedCase &c, std::ostream *os)
{
    *os << c.name;
}

class Mistyped : public testing::TestWithParam<MistypedCase> {};

// Checks the whole shape of the refusal as well as the row's text, so each row also covers the
// exit status, the empty standard output and the prefix on every line.
TEST_P(Mistyped, SuggestsTheNameMeant)
{
    const MistypedCase &c = GetParam();
    const sweep::test::Finished result = sweep::test::run_tool(c.args, 30s);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.said), std::string::npos) << result.stderr_text;
    // A script that pipes the output onwards must receive nothing from a mistyped command; the
    // complaint belongs in standard error alone.
    EXPECT_EQ(result.stdout_text, "");
    std::istringstream lines(result.stderr_text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // rfind with position 0 can match only at the start of the line. A blank line within the
        // message fails as well, as it has no prefix; the final newline does not yield an extra
        // empty line from getline.
        EXPECT_EQ(line.rfind("latency-sweep: ", 0), 0u) << line;
    }
    // The loop above would pass on empty output, so the count is needed to show that there were
    // lines to check.
    EXPECT_GE(count, 2) << "the message and where the options are listed";
}

// Three kinds of mistake are covered: misspellings, words such as --warmup or --cpus that are not
// close in spelling to the option meant, and options that exist but belong to another verb, where
// the holders are named instead of a guess. TwoMistakesEachSaid looks for the suggestion for the
// second mistake, --cors, so reporting must not stop at the first. The --host-file=nodes.txt row
// needs the value after the equals sign kept out of the comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, Mistyped,
    testing::Values(
        MistypedCase{"VerbSwapped", {"rnu"}, "there is no verb 'rnu'; did you mean run?"},
        MistypedCase{"VerbMisspelt", {"mtarix", "--cores", "0,1"}, "there is no verb 'mtarix'; did you mean matrix?"},
        MistypedCase{"VerbCutShort", {"comp", "a.csv", "b.csv"}, "did you mean compare?"},
        MistypedCase{"VerbUnlike", {"frobnicate"}, "the verbs are run, plot, compare, matrix, ab and steps"},
        MistypedCase{"NoVerb", {}, "give a verb: run, plot, compare, matrix, ab or steps"},
        MistypedCase{"RunSizeSingular", {"run", "--size", "8"}, "run has no option --size; did you mean --sizes?"},
        MistypedCase{"AbSizeSingular",
                     {"ab", "--size", "8", "--base-latency", "x", "--new-latency", "y"},
                     "ab has no option --size; did you mean --sizes?"},
        MistypedCase{"RunWarmupOfOtherTools", {"run", "--warmup", "4"}, "did you mean --skip?"},
        MistypedCase{"RunRunsOfOtherTools", {"run", "--runs", "3"}, "did you mean --repeats?"},
        MistypedCase{"AbRunsOfOtherTools", {"ab", "--runs", "3"}, "ab has no option --runs; did you mean --repeats?"},
        MistypedCase{"MatrixRepeatMisspelt", {"matrix", "--repets", "3"}, "did you mean --repeats?"},
        MistypedCase{"MatrixCoreSingular", {"matrix", "--core", "0,1"}, "did you mean --cores?"},
        MistypedCase{"MatrixHostfileWithEquals", {"matrix", "--host-file=nodes.txt"}, "did you mean --hostfile?"},
        MistypedCase{"PlotLabelMisspelt", {"plot", "a.csv", "-o", "a.svg", "--labl", "x"}, "did you mean --label?"},
        MistypedCase{"CompareThresholdMisspelt",
                     {"compare", "a.csv", "b.csv", "--treshold", "5%"},
                     "compare has no option --treshold; did you mean --threshold?"},
        MistypedCase{"AbCoresOfOtherTools", {"ab", "--cpus", "1,2"}, "did you mean --new-cores?"},
        MistypedCase{"TwoMistakesEachSaid", {"run", "--warmup", "4", "--cors", "1,2"}, "did you mean --cores?"},
        MistypedCase{"NothingClose", {"run", "--zzzzzz"}, "run has no option --zzzzzz\n"},
        MistypedCase{"AnotherVerbsOption",
                     {"run", "--threshold", "5%"},
                     "run has no option --threshold (compare, matrix, ab and steps have it)\n"},
        MistypedCase{
            "OneOtherVerbsOption", {"run", "--hostfile", "nodes.txt"}, "run has no option --hostfile (matrix has it)"},
        MistypedCase{"ParserMessagePrefixed", {"run", "--repeats", "x"}, "latency-sweep: --repeats: "},
        MistypedCase{"RequiredPrefixed", {"plot"}, "latency-sweep: --output is required"},
        MistypedCase{"WhereTheOptionsAre", {"run", "--size", "8"}, "`latency-sweep run --help` lists its options"}),
    [](const testing::TestParamInfo<MistypedCase> &info) { return info.param.name; });

struct ClosestCase {
    std::string given;
    std::vector<std::string> names;
    std::string meant;  // "" for none
};

class ClosestName : public testing::TestWithParam<ClosestCase> {};

// Calls the matching function directly, without starting the tool, so a failure here points at the
// choice of name and not at how the message is put together.
TEST_P(ClosestName, IsTheNameMeantOrNone)
{
    EXPECT_EQ(sweep::closest_name(GetParam().given, GetParam().names), GetParam().meant);
}

// The rows pin how far a guess may go. "ba" must give "ab" while "--x" must not give "-o", though
// both are two single-letter edits apart, so swapped neighbours have to count as closer than two
// separate edits. "--threads" differs from "--repeats" in four letters of seven and gets no
// suggestion. An empty word gets none either, even with only a short name to choose from.
INSTANTIATE_TEST_SUITE_P(Table, ClosestName,
                         testing::Values(ClosestCase{"rnu", {"run", "plot", "ab"}, "run"},
                                         ClosestCase{"--sizs", {"--sizes", "--skip"}, "--sizes"},
                                         ClosestCase{"--repeat", {"--repeats", "--resume"}, "--repeats"},
                                         ClosestCase{"--jsn", {"--json", "--csv"}, "--json"},
                                         ClosestCase{"ba", {"run", "ab"}, "ab"},
                                         ClosestCase{"--x", {"--sizes", "-o"}, ""},
                                         ClosestCase{"--threads", {"--sizes", "--repeats", "--loop"}, ""},
                                         ClosestCase{"", {"run"}, ""}));

TEST(OldSpelling, MatrixSizeIsStillReadAsSizes)
{
    // A list of sizes is refused after the options are read: the old --size went through the parser.
    const sweep::test::Finished result = sweep::test::run_tool({"matrix", "--cores", "0,1", "--size", "8,16"}, 30s);
    // Status 2 alone proves little here, as an unknown option ends with the same status; the
    // message below tells the two apart.
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    // The message says --sizes although --size was typed, which shows the old spelling was taken
    // as the new option. For run and ab the same --size is refused as unknown, as the table above
    // expects.
    EXPECT_NE(result.stderr_text.find("--sizes 8,16: a matrix measures one size"), std::string::npos)
        << result.stderr_text;
}

}  // namespace
