// `matrix --resume FILE.json` takes nothing from the file on trust, as `run --resume` does not: what it records
// passes the command line's checks (host names, counts and their ranges), it runs no launcher read from the file
// unless the words are given again after --, and it writes only the files the user names or those beside the JSON.
// An edited file's commands are a fake that records its arguments and fails, so no test lets a shell run them.
#include <unistd.h>  // before the matrix helpers, which use getpid

#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/resume_edits.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::write_file;

// A matrix of two cores under the built-in launcher, as an interrupted one leaves its JSON (no run in yet); its
// path. Empty when this process may run on fewer than two cores.
std::string interrupted_matrix(const fs::path &dir)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(2);
    if (cores.size() < 2) {
        return "";
    }
    const std::string json = (dir / "m.json").string();
    const sweep::test::Finished made = run_tool({"matrix", "--cores", cores[0] + "," + cores[1], "--repeats", "1",
                                                 "--loop", "2000", "--json", json, "--csv", (dir / "m.csv").string()});
    EXPECT_EQ(made.exit_code, 0) << made.stderr_text;
    nlohmann::json d = sweep::read_json(json);
    d["runs"] = nlohmann::json::array();
    d.erase("pairs");
    d["status"] = "interrupted";
    write_file(json, d.dump(1));
    return json;
}

struct EditedMatrixCase {
    std::string name;
    sweep::test::JsonEdits edits;  // ["RECORDER"]: the recording program as the launcher
    bool words = false;            // the built-in launcher's words given after --
    std::string said;
};

void PrintTo(const EditedMatrixCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditedMatrixResume : public testing::TestWithParam<EditedMatrixCase> {};

TEST_P(EditedMatrixResume, IsRefusedBeforeAnythingRuns)
{
    const EditedMatrixCase &c = GetParam();
    const sweep::test::ScratchDir dir("edited-matrix-" + c.name);
    const std::string json = interrupted_matrix(dir);
    if (json.empty()) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    const sweep::test::Recorder recorder(dir);
    sweep::test::edit_json(json, c.edits, recorder);
    const std::string before = read_file(json);
    std::vector<std::string> args = {"matrix", "--resume", json};
    if (c.words) {
        args = sweep::test::under_built_launcher(args);
    }
    const sweep::test::Finished result = run_tool(args, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.said), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_EQ(read_file(json), before);
    EXPECT_FALSE(fs::exists(recorder.log)) << read_file(recorder.log);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

const std::string proxy = "-oProxyCommand=touch${IFS}pwned";

// A list of `count` host names, n0, n1, ...
nlohmann::json hosts(int count)
{
    nlohmann::json names = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        names.push_back(fmt::format("n{}", i));
    }
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditedMatrixResume,
    testing::Values(
        EditedMatrixCase{"LauncherFromTheFile",
                         {{"/launcher", nlohmann::json::array({"RECORDER"})}},
                         false,
                         "a resume does not run a command read from a file: give the words again after --"},
        EditedMatrixCase{"LauncherOtherThanTheWordsGiven",
                         {{"/launcher", nlohmann::json::array({"RECORDER"})}},
                         true,
                         "the launcher words after -- differ from those"},
        EditedMatrixCase{"HostAnSshOption",
                         {{"/options/kind", "host"}, {"/options/nodes", nlohmann::json::array({proxy, "n2"})}},
                         false,
                         "options.nodes: '" + proxy + "' starts with '-'"},
        EditedMatrixCase{"CoreNotANumber",
                         {{"/options/nodes", nlohmann::json::array({"0", "1;id"})}},
                         false,
                         "'1;id' is not a core number"},
        EditedMatrixCase{"RepeatsWrapping",
                         {{"/options/repeats", 4294967297LL}},
                         false,
                         "--repeats takes a count from 1 to 1000000, not 4294967297"},
        // Every recorded setting in its option's range: 2147483647 repeats once ran out of memory, 1000001 ran.
        EditedMatrixCase{"RepeatsOfAnInt",
                         {{"/options/repeats", 2147483647}},
                         false,
                         "--repeats takes a count from 1 to 1000000, not 2147483647"},
        EditedMatrixCase{"RepeatsOneAboveTheLargest",
                         {{"/options/repeats", 1000001}},
                         false,
                         "--repeats takes a count from 1 to 1000000, not 1000001"},
        EditedMatrixCase{"ThresholdOfFiftyTimes",
                         {{"/options/threshold", 50}},
                         false,
                         "--threshold takes a percentage from 0% to 1000%"},
        EditedMatrixCase{"ThresholdNotANumber",
                         {{"/options/threshold", "25%"}},
                         false,
                         "options.threshold: '\"25%\"' is not a number"},
        EditedMatrixCase{"ExcludeEveryNode",
                         {{"/options/nodes", nlohmann::json::array({"0", "1"})},
                          {"/options/exclude", nlohmann::json::array({"0", "1"})}},
                         false,
                         "options.exclude: a matrix needs at least two cores besides the excluded ones; 0 left"},
        // A list of 20,000 nodes once asked for 200 million pairs.
        EditedMatrixCase{"TwentyThousandNodes",
                         {{"/options/kind", "host"}, {"/options/nodes", hosts(20000)}},
                         false,
                         "options.nodes: 20000 nodes; a matrix pairs from two to 4096"},
        EditedMatrixCase{"ExcludeNotANode",
                         {{"/options/exclude", nlohmann::json::array({"9999"})}},
                         false,
                         "options.exclude: --exclude 9999: not one of the matrix's cores"},
        EditedMatrixCase{
            "RepeatsAFraction", {{"/options/repeats", 2.5}}, false, "options.repeats: '2.5' is not a whole number"},
        EditedMatrixCase{
            "ConcurrentNegative", {{"/options/concurrent", -1}}, false, "--concurrent takes a count from 1"},
        EditedMatrixCase{"LoopNegative", {{"/options/loop", -1}}, false, "--loop takes auto or a count"},
        EditedMatrixCase{"SkipNegative", {{"/options/skip", -1}}, false, "--skip takes a count from 0"},
        EditedMatrixCase{"WindowZero", {{"/options/window_ms", 0}}, false, "--window-ms takes milliseconds"},
        EditedMatrixCase{"TimeoutNegative", {{"/options/timeout_s", -1}}, false, "--timeout takes seconds"},
        EditedMatrixCase{"BenchmarkAFolder",
                         {{"/options/latency", "/tmp"}},
                         false,
                         "records is a directory, not a program (see --latency)"}),
    [](const auto &info) { return info.param.name; });

// A recorded --concurrent far beyond the nodes is bounded as the option is (a pair for every two nodes), and the
// launcher that places cores without a rankfile gets none: the matrix ends with nothing left in TMPDIR (once a
// rankfile was made for each of 2147483647 slots).
TEST(MatrixResumeSettings, ARecordedConcurrentIsBoundedByTheNodes)
{
    const sweep::test::ScratchDir dir("matrix-resume-concurrent");
    const std::string json = interrupted_matrix(dir);
    if (json.empty()) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    const sweep::test::Recorder recorder(dir);
    sweep::test::edit_json(json, {{"/options/concurrent", 2147483647}, {"/options/engine", "runs"}}, recorder);
    const fs::path temporary = dir / "tmp";
    fs::create_directory(temporary);
    const sweep::test::Finished result =
        run_tool({"matrix", "--resume", json}, {"TMPDIR=" + temporary.string()}, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(sweep::read_json(json)["options"]["concurrent"], 1);
    EXPECT_TRUE(fs::is_empty(temporary));
}

// The CSV the file names elsewhere is not written; the one beside the JSON is, and the matrix ends.
TEST(MatrixResumeFiles, ACsvNamedByTheFileElsewhereIsNotWritten)
{
    const sweep::test::ScratchDir dir("matrix-resume-files");
    const std::string json = interrupted_matrix(dir);
    if (json.empty()) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    const fs::path unrelated = sweep::test::name_csv_elsewhere(dir, json, dir / "m.csv");
    const sweep::test::Finished result = run_tool({"matrix", "--resume", json});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    sweep::test::expect_csv_written_beside(result, json, unrelated, dir / "m.csv");
    EXPECT_EQ(sweep::read_csv((dir / "m.csv").string()).rows.size(), 1u);
}

}  // namespace
