// `run --resume FILE.json` takes nothing from the file on trust: every setting it records passes the command
// line's checks, by the same code; it runs no command read from the file unless the user names it again after --;
// and it writes only the files the user names or those beside the JSON that the tool itself names. The commands
// an edited file names are a fake that records its arguments and fails, so no test lets a shell run them.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/resume_edits.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::stand_in;
using sweep::test::write_file;

// An interrupted sweep of 8 B and 16 B, 2 runs each, under the stand-in: the second run of 16 B is missing.
// Returns its JSON's path; the CSV beside it is s.csv.
std::string interrupted_sweep(const std::filesystem::path &dir)
{
    const std::string json = (dir / "s.json").string();
    const sweep::test::Finished made = run_tool({"run", "--sizes", "8,16", "--repeats", "2", "--loop", "10", "--json",
                                                 json, "--csv", (dir / "s.csv").string(), "--", stand_in, "ok"});
    EXPECT_EQ(made.exit_code, 0) << made.stderr_text;
    nlohmann::json d = sweep::read_json(json);
    d["sizes"][1]["runs"].erase(1);
    d["status"] = "interrupted";
    write_file(json, d.dump(2));
    return json;
}

struct EditedResumeCase {
    std::string name;
    std::string pointer;   // where the file is edited
    nlohmann::json value;  // what it is set to; "RECORDER": the recording program, ["RECORDER"]: it as the launcher
    std::vector<std::string> words;  // after --; {"STAND_IN"}: the stand-in's "ok" words the sweep was made with
    std::string said;                // in standard error
};

void PrintTo(const EditedResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditedResume : public testing::TestWithParam<EditedResumeCase> {};

// Refused before anything runs (exit 2, nothing on standard output), the files as they were, no command run.
TEST_P(EditedResume, IsRefusedAsTheCommandLineWouldBe)
{
    const EditedResumeCase &c = GetParam();
    const sweep::test::ScratchDir dir("edited-resume-" + c.name);
    const std::string json = interrupted_sweep(dir);
    const sweep::test::Recorder recorder(dir);
    sweep::test::edit_json(json, {{c.pointer, c.value}}, recorder);
    const std::string before = read_file(json);
    const std::string csv_before = read_file(dir / "s.csv");

    std::vector<std::string> args = {"run", "--resume", json};
    if (!c.words.empty()) {
        args.push_back("--");
        for (const std::string &word : c.words) {
            if (word == "STAND_IN") {
                args.insert(args.end(), {stand_in, "ok"});
            } else {
                args.push_back(word == "RECORDER" ? recorder.program : word);
            }
        }
    }
    const sweep::test::Finished result = run_tool(args, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.said), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_EQ(read_file(json), before);
    EXPECT_EQ(read_file(dir / "s.csv"), csv_before);
    EXPECT_FALSE(std::filesystem::exists(recorder.log)) << read_file(recorder.log);
}

const std::vector<std::string> stand_in_words = {"STAND_IN"};

INSTANTIATE_TEST_SUITE_P(
    Commands, EditedResume,
    testing::Values(
        // A command from the file runs only when named again after --.
        EditedResumeCase{"LauncherFromTheFileAlone",
                         "/launcher",
                         nlohmann::json::array({"RECORDER"}),
                         {},
                         "a resume does not run a command read from a file: give the words again after --"},
        EditedResumeCase{"LauncherOtherThanTheWordsGiven", "/launcher", nlohmann::json::array({"RECORDER"}),
                         stand_in_words, "give the words it records after --, or start a new sweep"},
        EditedResumeCase{"BuiltInCoresWithWords", "/rank_cores", nlohmann::json::array({0, 1}), stand_in_words,
                         "was measured under the built-in launcher"},
        EditedResumeCase{"BenchmarkMissing", "/latency", "/nonexistent/latency", stand_in_words,
                         "the benchmark '/nonexistent/latency' does not exist (see --latency)"},
        EditedResumeCase{"BenchmarkAFolder", "/latency", "/tmp", stand_in_words,
                         "the benchmark '/tmp' is a directory, not a program (see --latency)"}),
    [](const auto &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Settings, EditedResume,
    testing::Values(EditedResumeCase{"RepeatsWrappingTo1", "/options/repeats", 4294967297LL, stand_in_words,
                                     "--repeats takes a count from 1 to 1000000, not 4294967297"},
                    EditedResumeCase{"RepeatsAFraction", "/options/repeats", 2.7, stand_in_words,
                                     "options.repeats: '2.7' is not a whole number"},
                    EditedResumeCase{"RepeatsPastTheLimit", "/options/repeats", 10000000, stand_in_words,
                                     "--repeats takes a count from 1 to 1000000, not 10000000"},
                    EditedResumeCase{"RepeatsPast64Bits", "/options/repeats", 18446744073709551615ULL, stand_in_words,
                                     "options.repeats: '18446744073709551615' is not a whole number"},
                    EditedResumeCase{"LoopNegative", "/options/loop", -1, stand_in_words,
                                     "--loop takes auto or a count from 1 to 2000000000, not '-1'"},
                    EditedResumeCase{"LoopPast32Bits", "/options/loop", 4294967346LL, stand_in_words,
                                     "--loop takes auto or a count from 1 to 2000000000, not '4294967346'"},
                    EditedResumeCase{"LoopAFraction", "/options/loop", 10.5, stand_in_words,
                                     "--loop takes auto or a count from 1 to 2000000000, not '10.5'"},
                    EditedResumeCase{"SkipNegative", "/options/skip", -1, stand_in_words,
                                     "--skip takes a count from 0 to 2000000000, not -1"},
                    EditedResumeCase{"SizeNegative", "/options/sizes", nlohmann::json::array({-8, 16}), stand_in_words,
                                     "the options it records: not a size"},
                    EditedResumeCase{"SizePast4GiB", "/options/sizes", nlohmann::json::array({8, 1LL << 40}),
                                     stand_in_words,
                                     "the options it records: size '1099511627776' is above the largest message"},
                    EditedResumeCase{"SizesOutOfOrder", "/options/sizes", nlohmann::json::array({16, 8}),
                                     stand_in_words, "options.sizes: not as a sweep records them"},
                    EditedResumeCase{"WindowZero", "/options/window_ms", 0, stand_in_words,
                                     "--window-ms takes milliseconds from 1 to 600000"},
                    EditedResumeCase{"WindowNegative", "/options/window_ms", -5, stand_in_words,
                                     "--window-ms takes milliseconds from 1 to 600000"},
                    EditedResumeCase{"TimeoutNegative", "/options/timeout_s", -1, stand_in_words,
                                     "--timeout takes seconds from 0.001 to 1000000"},
                    EditedResumeCase{"KeepGoingAString", "/options/keep_going", "yes", stand_in_words,
                                     "options.keep_going: 'yes' is neither true nor false"},
                    EditedResumeCase{"SeedNegative", "/options/order_seed", -1, stand_in_words,
                                     "options.order_seed: -1 is not a seed from 0 to 4294967295"}),
    [](const auto &info) { return info.param.name; });

// The loops and figures of the runs it records: a loop of 2^63-1 once ran for ever (2^63 round trips).
INSTANTIATE_TEST_SUITE_P(
    Runs, EditedResume,
    testing::Values(EditedResumeCase{"SizeLoopOfTwoToTheSixtyThree", "/sizes/1/loop", 9223372036854775807LL,
                                     stand_in_words,
                                     "sizes[1]: its loop 9223372036854775807 is not a loop from 1 to 2000000000"},
                    EditedResumeCase{"RunLoopOfTwoToTheSixtyThree", "/sizes/0/runs/1/loop", 9223372036854775807LL,
                                     stand_in_words,
                                     "sizes[0] (8 B) run 2: loop 9223372036854775807 is not a loop from 1 to "
                                     "2000000000"},
                    EditedResumeCase{"RunLoopZero", "/sizes/0/runs/0/loop", 0, stand_in_words,
                                     "sizes[0] (8 B) run 1: loop 0 is not a loop from 1 to 2000000000"},
                    EditedResumeCase{"RunFigureZero", "/sizes/0/runs/0/latency_us", 0.0, stand_in_words,
                                     "sizes[0] (8 B) run 1: latency 0 is not a figure above 0"}),
    [](const auto &info) { return info.param.name; });

// A resume with nothing left to measure changes nothing it read: the date, the machine's load at the start and the
// end and the library stay the measurement's, and so do the runs.
TEST(ResumeRecord, NothingLeftToMeasureKeepsWhenAndUnderWhatLoad)
{
    const sweep::test::ScratchDir dir("resume-nothing-left");
    const std::string json = (dir / "s.json").string();
    const sweep::test::Finished made = run_tool({"run", "--sizes", "8,16", "--repeats", "2", "--loop", "10", "--json",
                                                 json, "--csv", (dir / "s.csv").string(), "--", stand_in, "ok"});
    ASSERT_EQ(made.exit_code, 0) << made.stderr_text;
    nlohmann::json measured = sweep::read_json(json);
    measured["date"] = "2026-12-31T18:23:00Z";
    measured["machine"]["load_average_start"] = {31.0, 30.0, 29.0};
    measured["machine"]["load_average_end"] = {32.0, 30.5, 29.5};
    measured["mpi_library"] = "the library it was measured with";
    write_file(json, measured.dump(2));

    const sweep::test::Finished resumed = run_tool({"run", "--resume", json, "--", stand_in, "ok"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    const nlohmann::json after = sweep::read_json(json);
    for (const char *key :
         {"/date", "/machine/load_average_start", "/machine/load_average_end", "/mpi_library", "/options", "/sizes"}) {
        EXPECT_EQ(after[nlohmann::json::json_pointer(key)], measured[nlohmann::json::json_pointer(key)]) << key;
    }
    EXPECT_EQ(after["status"], "complete");
}

// The files a resume writes: the JSON resumed, and the CSV the tool names beside it, not a path the file names;
// the runs under the launcher words given again.
TEST(ResumeFiles, ACsvNamedByTheFileElsewhereIsNotWritten)
{
    const sweep::test::ScratchDir dir("resume-files");
    const std::string json = interrupted_sweep(dir);
    const std::filesystem::path unrelated = sweep::test::name_csv_elsewhere(dir, json, dir / "s.csv");

    const sweep::test::Finished result = run_tool({"run", "--resume", json, "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    sweep::test::expect_csv_written_beside(result, json, unrelated, dir / "s.csv");
    const std::string csv = read_file(dir / "s.csv");
    EXPECT_NE(csv.find("label,size_bytes"), std::string::npos) << csv;
    const nlohmann::json after = sweep::read_json(json);
    EXPECT_EQ(after["status"], "complete");
    EXPECT_EQ(after["files"]["csv"], (dir / "s.csv").string());
    EXPECT_EQ(after["sizes"][1]["runs"].size(), 2u);
}

// Named again, the launcher of one's own resumes the sweep; the recorded CSV beside the JSON is written as before.
TEST(ResumeFiles, TheWordsGivenAgainResume)
{
    const sweep::test::ScratchDir dir("resume-again");
    const std::string json = interrupted_sweep(dir);
    const sweep::test::Finished result = run_tool({"run", "--resume", json, "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find("records its csv"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(sweep::read_json(json)["status"], "complete");
    const sweep::CsvTable table = sweep::read_csv((dir / "s.csv").string());
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1][table.column("runs")], "2");
}

}  // namespace
