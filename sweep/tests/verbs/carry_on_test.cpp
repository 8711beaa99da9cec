// How a verb ends: one that a job stopped prints, after the files that kept its runs, the command that carries them
// on (the JSON's resume, the path quoted for a shell, the launcher words of one's own again after --), and that
// command does carry them on; one that ends by itself names the files it wrote.
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using sweep::test::stand_in;

// The line of `text` that starts with `prefix`, without it; "" when none does.
std::string line_after(const std::string &text, const std::string &prefix)
{
    for (const std::string &line : sweep::test::lines_of(text)) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size());
        }
    }
    return "";
}

struct CarryOnCase {
    std::string name;
    std::vector<std::string> verb;  // the verb and its options, before the files
    std::string json;               // the JSON's name in the test's folder ("": none)
    std::string csv;                // the CSV's name ("": none)
    std::string command;            // the command said, DIR for the folder ("": none said)
    std::string resumed;            // what the command, run in a shell, says on standard error
};

void PrintTo(const CarryOnCase &c, std::ostream *os)
{
    *os << c.name;
}

class CarryOn : public testing::TestWithParam<CarryOnCase> {};

// The stand-in fails from 16 B on, so the verb stops with the smaller sizes kept; the command it prints, run by a
// shell in the same folder, resumes the file (and stops at 16 B again).
TEST_P(CarryOn, AStoppedVerbSaysTheCommandThatResumesIt)
{
    const CarryOnCase &c = GetParam();
    const sweep::test::ScratchDir dir("carry-on-" + c.name);
    std::vector<std::string> args = c.verb;
    if (!c.json.empty()) {
        args.insert(args.end(), {"--json", (dir / c.json).string()});
    }
    if (!c.csv.empty()) {
        args.insert(args.end(), {"--csv", (dir / c.csv).string()});
    }
    args.insert(args.end(), {"--", stand_in, "fail-at", "16"});
    const sweep::test::Finished stopped = sweep::test::run_tool(args, 60s);
    EXPECT_NE(stopped.exit_code, 0) << stopped.stderr_text;
    EXPECT_NE(stopped.stderr_text.find("latency-sweep: stopped"), std::string::npos) << stopped.stderr_text;
    const std::string said = line_after(stopped.stderr_text, "latency-sweep: to go on: ");
    std::string expected = c.command;
    if (const auto at = expected.find("DIR"); at != std::string::npos) {
        expected.replace(at, 3, dir.string());
    }
    EXPECT_EQ(said, expected) << stopped.stderr_text;
    if (said.empty()) {
        return;
    }
    // The command as a shell reads it, with this build's tool for latency-sweep.
    const std::string program = "latency-sweep ";
    ASSERT_EQ(said.rfind(program, 0), 0u);
    const sweep::test::Finished resumed = sweep::test::run(
        {.argv = {"/bin/sh", "-c", "\"$0\" " + said.substr(program.size()), sweep::test::tool}, .time_limit = 60s});
    EXPECT_NE(resumed.stderr_text.find(c.resumed), std::string::npos) << said << "\n" << resumed.stderr_text;
}

const std::vector<std::string> run_verb = {"run", "--sizes", "0-64", "--repeats", "2", "--loop", "100"};
const std::vector<std::string> ab_verb = {"ab",
                                          "--base-latency",
                                          sweep::test::benchmark,
                                          "--new-latency",
                                          sweep::test::benchmark,
                                          "--sizes",
                                          "8,16",
                                          "--repeats",
                                          "2",
                                          "--max-repeats",
                                          "2",
                                          "--loop",
                                          "100"};

INSTANTIATE_TEST_SUITE_P(
    Table, CarryOn,
    testing::Values(CarryOnCase{"RunJson", run_verb, "s.json", "",
                                "latency-sweep run --resume DIR/s.json -- " + stand_in + " fail-at 16", "resuming"},
                    CarryOnCase{"RunJsonWithASpace", run_verb, "my sweep.json", "s.csv",
                                "latency-sweep run --resume 'DIR/my sweep.json' -- " + stand_in + " fail-at 16",
                                "resuming"},
                    CarryOnCase{"RunCsvOnly", run_verb, "", "s.csv", "", ""},
                    CarryOnCase{"AbJson", ab_verb, "ab's.json", "",
                                "latency-sweep ab --resume 'DIR/ab'\\''s.json' -- " + stand_in + " fail-at 16",
                                "size 16 B, "}),
    [](const testing::TestParamInfo<CarryOnCase> &info) { return info.param.name; });

// The first two cores this process may use, as --cores takes them ("" when it may use one).
std::string two_cores()
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(2);
    return cores.size() == 2 ? cores[0] + "," + cores[1] : "";
}

struct WrittenCase {
    std::string name;
    std::vector<std::string> args;                           // the verb and its options, before the files
    std::vector<std::pair<std::string, std::string>> files;  // option, its file's name in the test's folder
};

void PrintTo(const WrittenCase &c, std::ostream *os)
{
    *os << c.name;
}

class Written : public testing::TestWithParam<WrittenCase> {};

TEST_P(Written, AVerbThatEndsByItselfNamesTheFilesItWrote)
{
    const WrittenCase &c = GetParam();
    if (c.args.front() == "matrix" && two_cores().empty()) {
        GTEST_SKIP() << "a matrix needs two cores; this process may run on one";
    }
    const sweep::test::ScratchDir dir("written-" + c.name);
    std::vector<std::string> args = c.args;
    std::vector<std::string> paths;
    std::size_t words = std::find(args.begin(), args.end(), "--") - args.begin();
    bool picture = false;
    for (const auto &[option, name] : c.files) {
        paths.push_back((dir / name).string());
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(words), {option, paths.back()});
        words += 2;
        picture = picture || option == "-o";
    }
    if (picture && !sweep::test::gnuplot_present()) {
        GTEST_SKIP() << "no gnuplot to draw the heatmap";
    }
    const sweep::test::Finished result = sweep::test::run_tool(args, 120s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    std::string expected;
    for (const std::string &path : paths) {
        expected += (expected.empty() ? "" : ", ") + path;
    }
    EXPECT_EQ(line_after(result.stderr_text, "latency-sweep: written: "), expected) << result.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Written,
    testing::Values(WrittenCase{"Run",
                                {"run", "--sizes", "8,16", "--repeats", "2", "--loop", "10", "--", stand_in, "ok"},
                                {{"--csv", "s.csv"}, {"--json", "s.json"}, {"--markdown", "s.md"}}},
                    WrittenCase{"Ab",
                                {"ab", "--base-latency", sweep::test::benchmark, "--new-latency",
                                 sweep::test::benchmark, "--sizes", "8", "--repeats", "2", "--max-repeats", "2",
                                 "--loop", "10", "--", stand_in, "ok"},
                                {{"--csv", "ab.csv"}, {"--json", "ab.json"}}},
                    WrittenCase{"Matrix",
                                sweep::test::under_built_launcher({"matrix", "--cores", two_cores(), "--repeats", "2",
                                                                   "--loop", "100"}),
                                {{"--csv", "m.csv"}, {"--json", "m.json"}, {"-o", "m.svg"}}}),
    [](const testing::TestParamInfo<WrittenCase> &info) { return info.param.name; });

}  // namespace
