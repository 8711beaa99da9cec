// `ab --resume FILE.json` takes nothing from the file on trust, as `run --resume` does not: its settings pass the
// command line's checks, it runs no launcher and sets no variable for the ranks read from the file unless they are
// given again, and it writes only the files the user names or those beside the JSON. An edited file's commands are
// a fake that records its arguments and fails, so no test lets a shell run them.
#include "files/json_file.hpp"
#include "support/resume_edits.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::stand_in;

// An ab of `sizes` that the tests resume: /bin/true on both sides under the stand-in, 2 pairs a size, with `more`
// options, its JSON ab.json and its CSV ab.csv in `dir`.
sweep::test::Finished made_ab(const sweep::test::ScratchDir &dir, const std::string &sizes,
                              const std::vector<std::string> &more)
{
    std::vector<std::string> args = {"ab",       "--sizes", sizes, "--repeats",      "2",         "--max-repeats",
                                     "2",        "--loop",  "10",  "--base-latency", "/bin/true", "--new-latency",
                                     "/bin/true"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(),
                {"--json", (dir / "ab.json").string(), "--csv", (dir / "ab.csv").string(), "--", stand_in, "ok"});
    return run_tool(args);
}

struct EditedAbCase {
    std::string name;
    sweep::test::JsonEdits edits;   // ["RECORDER"]: the fake launcher
    std::vector<std::string> more;  // after "ab --resume FILE"; STAND_IN: its words
    std::string said;
};

void PrintTo(const EditedAbCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditedAbResume : public testing::TestWithParam<EditedAbCase> {};

TEST_P(EditedAbResume, IsRefusedBeforeAnythingRuns)
{
    const EditedAbCase &c = GetParam();
    const sweep::test::ScratchDir dir("edited-ab-" + c.name);
    const std::string json = (dir / "ab.json").string();
    const sweep::test::Finished made = made_ab(dir, "8,16", {"--base-env", "A=1"});
    ASSERT_NE(made.exit_code, 2) << made.stderr_text;
    const sweep::test::Recorder recorder(dir);
    sweep::test::edit_json(json, c.edits, recorder);
    const std::string before = read_file(json);
    const std::string csv_before = read_file(dir / "ab.csv");
    std::vector<std::string> args = {"ab", "--resume", json};
    for (const std::string &word : c.more) {
        if (word == "STAND_IN") {
            args.insert(args.end(), {stand_in, "ok"});
        } else {
            args.push_back(word);
        }
    }
    const sweep::test::Finished result = run_tool(args, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.said), std::string::npos) << result.stderr_text;
    EXPECT_EQ(read_file(json), before);
    EXPECT_EQ(read_file(dir / "ab.csv"), csv_before);
    EXPECT_FALSE(fs::exists(recorder.log)) << read_file(recorder.log);
}

const std::vector<std::string> again = {"--base-env", "A=1", "--", "STAND_IN"};

INSTANTIATE_TEST_SUITE_P(
    Table, EditedAbResume,
    testing::Values(
        EditedAbCase{"LauncherFromTheFileAlone",
                     {{"/base/launcher", nlohmann::json::array({"RECORDER"})},
                      {"/new/launcher", nlohmann::json::array({"RECORDER"})}},
                     {"--base-env", "A=1"},
                     "a resume does not run a command read from a file: give the words again after --"},
        EditedAbCase{"LauncherOtherThanTheWordsGiven",
                     {{"/new/launcher", nlohmann::json::array({"RECORDER"})}},
                     again,
                     "give the words it records after --, or start a new ab"},
        EditedAbCase{"VariableFromTheFile",
                     {{"/new/environment", nlohmann::json::array({"LD_PRELOAD=/tmp/x.so"})}},
                     again,
                     "records --new-env LD_PRELOAD=/tmp/x.so for its ranks; a resume takes no variable from a file"},
        EditedAbCase{"VariableNotGivenAgain", {}, {"--", "STAND_IN"}, "records --base-env A=1 for its ranks"},
        EditedAbCase{"BenchmarkAFolder", {{"/base/latency", "/tmp"}}, again, "the benchmark '/tmp' is a directory"},
        EditedAbCase{"RepeatsWrapping",
                     {{"/options/repeats", 4294967297LL}},
                     again,
                     "--repeats takes a count from 1 to 1000000, not 4294967297"},
        EditedAbCase{"LoopNegative", {{"/options/loop", -1}}, again, "--loop takes auto or a count"},
        EditedAbCase{"SkipNegative", {{"/options/skip", -1}}, again, "--skip takes a count from 0"},
        EditedAbCase{"WindowZero", {{"/options/window_ms", 0}}, again, "--window-ms takes milliseconds"},
        EditedAbCase{"TimeoutNegative", {{"/options/timeout_s", -1}}, again, "--timeout takes seconds"},
        EditedAbCase{"SeedNegative",
                     {{"/options/order_seed", -1}},
                     again,
                     "options.order_seed takes a count from 0 to 4294967295, not -1"},
        // The loops of the runs it records: a loop of 2^63-1 would run for ever (2^63 round trips).
        EditedAbCase{"SizeLoopOfTwoToTheSixtyThree",
                     {{"/sizes/0/loop", 9223372036854775807LL}},
                     again,
                     "loop 9223372036854775807 and skip"},
        EditedAbCase{"RunLoopOfTwoToTheSixtyThree",
                     {{"/sizes/0/runs/0/loop", 9223372036854775807LL}},
                     again,
                     "a run with loop 9223372036854775807, not a loop from 1 to 2000000000"}),
    [](const auto &info) { return info.param.name; });

// The CSV the file names elsewhere is not written; the one beside the JSON is.
TEST(AbResumeFiles, ACsvNamedByTheFileElsewhereIsNotWritten)
{
    const sweep::test::ScratchDir dir("ab-resume-files");
    const std::string json = (dir / "ab.json").string();
    const sweep::test::Finished made = made_ab(dir, "8", {});
    ASSERT_NE(made.exit_code, 2) << made.stderr_text;
    const fs::path unrelated = sweep::test::name_csv_elsewhere(dir, json, dir / "ab.csv");
    const sweep::test::Finished result = run_tool({"ab", "--resume", json, "--", stand_in, "ok"});
    EXPECT_NE(result.exit_code, 2) << result.stderr_text;
    sweep::test::expect_csv_written_beside(result, json, unrelated, dir / "ab.csv");
    EXPECT_TRUE(fs::exists(dir / "ab.csv"));
}

}  // namespace
