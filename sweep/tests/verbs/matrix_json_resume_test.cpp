// `matrix --resume FILE.json` as `run --resume`: the settings come from the matrix's JSON alone, only the runs it
// lacks are measured, and an option or launcher words that contradict what it records are refused, not applied.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/input_error.hpp"
#include "files/matrix_record.hpp"
#include "support/tool.hpp"

#include <csignal>
#include <filesystem>

namespace {

using sweep::test::lines_of;
using sweep::test::matrix_time_limit;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::ScratchDir;

// Covers resuming from a matrix's own JSON, from both ends of the tool. Some tests measure a small
// matrix, edit the JSON it left so that it looks interrupted or comes from another time, resume
// from it and compare the file before and after; they skip when too few cores are usable. The
// others start from a JSON built by hand, in which nothing was measured, to check refusals and to
// call the reader directly. Files are parsed afresh from disk after each step, and a malformed one
// throws and so fails the test.
nlohmann::json read_json_text(const std::string &text)
{
    return nlohmann::json::parse(text);
}

TEST(MatrixJsonResume, TakesEverySettingFromTheJsonAloneAndMeasuresOnlyTheMissingRuns)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(3);
    if (cores.size() < 3) {
        GTEST_SKIP() << "resuming needs a three-core matrix; this process may run on fewer cores";
    }
    const ScratchDir dir("matrix-json-resume");
    const std::string json = (dir / "m.json").string();
    const std::string csv = (dir / "m.csv").string();
    const std::string markdown = (dir / "m.md").string();
    const std::string log = (dir / "placement.log").string();
    // The traced benchmark appends to this log, one line for each job, which lets the test count
    // jobs actually launched and not just trust the tool's own message.
    const std::vector<std::string> env{"LATENCY_PLACEMENT_LOG=" + log};
    // Settings away from every default, so that a default slipping in shows.
    const sweep::test::Finished first =
        run_tool(sweep::test::under_built_launcher({"matrix",
                                                    "--cores",
                                                    cores[0] + "," + cores[1] + "," + cores[2],
                                                    "--repeats",
                                                    "2",
                                                    "--loop",
                                                    "2000",
                                                    "--window-ms",
                                                    "7",
                                                    "--threshold",
                                                    "40%",
                                                    "--timeout",
                                                    "60",
                                                    "--sizes",
                                                    "16",
                                                    "--latency",
                                                    TRACED_LATENCY,
                                                    "--json",
                                                    json,
                                                    "--csv",
                                                    csv,
                                                    "--markdown",
                                                    markdown}),
                 env, matrix_time_limit);
    ASSERT_EQ(first.exit_code, 0) << first.stderr_text;
    const nlohmann::json whole = read_json_text(read_file(json));
    // 3 pairs with 2 repeats each.
    ASSERT_EQ(whole["runs"].size(), 6u);

    // As an interrupted matrix leaves it: two runs in, no summary, its CSV and Markdown gone.
    nlohmann::json cut = whole;
    // The two runs kept belong to different pairs, so each of those pairs has 1 run of 2 and the
    // third has none. That gives the message expected below: 0 of 3 pairs complete, and 6 - 2 = 4
    // runs to go.
    cut["runs"] = nlohmann::json::array({whole["runs"][0], whole["runs"][1]});
    cut.erase("pairs");
    sweep::test::write_file(json, cut.dump(1));
    // Removed so that finding them at the end proves that the resumed matrix wrote them, at paths
    // it can know only from the JSON.
    std::filesystem::remove(csv);
    std::filesystem::remove(markdown);
    // Both matrices append to the same log, so the jobs of the second are the growth from here.
    const std::size_t jobs_before = lines_of(read_file(log)).size();

    // The JSON alone, and an option that says what it records (accepted, not a contradiction).
    const sweep::test::Finished resumed =
        run_tool({"matrix", "--resume", json, "--repeats", "2"}, env, matrix_time_limit);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    EXPECT_NE(resumed.stderr_text.find("0 of 3 pairs complete in " + json + "; 4 runs to go"), std::string::npos)
        << resumed.stderr_text;
    EXPECT_EQ(lines_of(read_file(log)).size() - jobs_before, 4u) << "only the missing runs are measured";

    const nlohmann::json after = read_json_text(read_file(json));
    nlohmann::json options = after["options"];
    nlohmann::json expected = whole["options"];
    // `resume` is the one setting that rightly differs: the first matrix was not resumed from
    // anything, the second was. Everything else must match to the value.
    options.erase("resume");
    expected.erase("resume");
    EXPECT_EQ(options, expected) << "the resumed matrix measured with other settings";
    EXPECT_EQ(after["launcher"], whole["launcher"]);
    EXPECT_EQ(after["files"]["csv"], csv);
    EXPECT_EQ(after["files"]["markdown"], markdown);
    ASSERT_EQ(after["runs"].size(), 6u);
    // Exact equality on purpose: the earlier figures must come through reading and rewriting
    // unchanged, not merely close.
    EXPECT_EQ(after["runs"][0]["latency_us"], whole["runs"][0]["latency_us"]) << "an earlier run was changed";
    EXPECT_EQ(after["runs"][1]["latency_us"], whole["runs"][1]["latency_us"]);
    // Runs old and new alike; a new one at a default size or loop would mix two kinds of
    // measurement in one matrix.
    for (const nlohmann::json &run : after["runs"]) {
        EXPECT_EQ(run["size"], 16);
        EXPECT_EQ(run["loop"], 2000);
    }
    EXPECT_EQ(after["pairs"].size(), 3u);
    // The header and all 6 runs, including the two measured before the CSV was removed.
    EXPECT_EQ(lines_of(read_file(csv)).size(), 7u) << "the CSV it recorded, written again with every run";
    EXPECT_TRUE(std::filesystem::exists(markdown)) << "the Markdown it recorded";
}

// A two-core matrix of 3 runs measured with `extra` options; its JSON's path, or "" with fewer than two cores.
std::string two_core_matrix(const ScratchDir &dir, const std::vector<std::string> &extra)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(2);
    // GTEST_SKIP returns from the function it stands in and needs that to return void, so this
    // helper reports the lack with an empty path and each caller skips for itself.
    if (cores.size() < 2) {
        return "";
    }
    const std::string json = (dir / "m.json").string();
    // Two cores make a single pair, so 3 repeats are 3 runs.
    std::vector<std::string> args = {"matrix", "--cores", cores[0] + "," + cores[1], "--repeats", "3", "--loop", "2000",
                                     "--json", json};
    args.insert(args.end(), extra.begin(), extra.end());
    const sweep::test::Finished made = run_tool(args, matrix_time_limit);
    // An ASSERT would not compile here, since it returns without a value. After a failure the path
    // is still returned, and the caller goes on to read that file.
    EXPECT_EQ(made.exit_code, 0) << made.stderr_text;
    return json;
}

// Killed as its job starts, a resumed matrix leaves its earlier runs on disk: the JSON once said "runs": [] from
// its start until the first window came back.
TEST(MatrixJsonResume, KilledAsItsJobStartsLeavesTheEarlierRunsOnDisk)
{
    const ScratchDir dir("matrix-resume-killed");
    const std::string csv = (dir / "m.csv").string();
    const std::string json = two_core_matrix(dir, {"--csv", csv, "--engine", "job"});
    if (json.empty()) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    nlohmann::json cut = read_json_text(read_file(json));
    ASSERT_EQ(cut["runs"].size(), 3u);
    // Drops the last run, leaving two on disk and one to measure, so that the resumed matrix has
    // to start a job.
    cut["runs"].erase(2);
    cut.erase("pairs");
    cut["status"] = "interrupted";
    sweep::test::write_file(json, cut.dump(1));
    // Takes the last row off the CSV to match the JSON. The search starts at size - 2 to step over
    // the final newline, finds the one that ends the row before, and + 1 keeps it. For
    // "h\nr1\nr2\nr3\n", 11 characters, it starts at 9, finds 7 and keeps the first 8:
    // "h\nr1\nr2\n". The file must end in a newline for this to hold.
    sweep::test::write_file(csv, read_file(csv).substr(0, read_file(csv).rfind('\n', read_file(csv).size() - 2) + 1));
    // The job program stands still where latency-matrix would measure: each rank says its pid and sleeps.
    const std::string pids = (dir / "job.pids").string();
    const std::string program = (dir / "standing-job").string();
    // `exec` makes sleep take over the shell's process, so the pid written by $$ is still the
    // right one to kill later. The 60 seconds bound how long a rank can stay if the test ends
    // early.
    sweep::test::write_file(program, "#!/bin/sh\necho $$ >> '" + pids + "'\nexec sleep 60\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // Started without waiting for it to end, since the files have to be looked at while the job is
    // standing still.
    sweep::test::Child resumed(
        sweep::test::tool_command({"matrix", "--resume", json, "--job-program", program}, {}, matrix_time_limit));
    ASSERT_TRUE(resumed.started());
    // The first pid in the file is the sign that the job runs; before that, the JSON might not yet
    // have been touched for this job.
    const bool job_started =
        sweep::test::wait_until([&] { return !read_file(pids).empty(); }, std::chrono::seconds(60));
    // Reads the file again at every call, once with the job running and once after the kill.
    const auto runs_on_disk = [&] { return read_json_text(read_file(json))["runs"].size(); };
    // Not fatal, nor are the two checks after it: the tool and its ranks must be killed below
    // whatever was found.
    EXPECT_TRUE(job_started) << "the job never started";
    EXPECT_EQ(runs_on_disk(), 2u) << "the JSON lost its runs as the job started";
    // The header and the two earlier runs.
    EXPECT_EQ(lines_of(read_file(csv)).size(), 3u) << read_file(csv);
    resumed.signal(SIGKILL);
    resumed.wait();
    // SIGKILL gives the tool no chance to stop its job, so the ranks are ended one by one by the
    // pids they wrote.
    for (const std::string &pid : lines_of(read_file(pids))) {
        ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }
    // The same counts once more, for what the dead tool finally left on disk.
    EXPECT_EQ(runs_on_disk(), 2u);
    EXPECT_EQ(lines_of(read_file(csv)).size(), 3u) << read_file(csv);
}

// A redraw (a resume of a finished matrix, which measures nothing) changes nothing it read: when and under what load
// the matrix was measured stay, and the files recorded beside the JSON under names of their own are the ones
// written, not second copies under the default names.
TEST(MatrixJsonResume, ARedrawKeepsTheRecordAndWritesTheFilesRecordedBesideIt)
{
    const ScratchDir dir("matrix-redraw");
    // None of the three names is the one the tool would derive from m.json, so a file written
    // under a default name can be told from the recorded one.
    const std::string json =
        two_core_matrix(dir, {"--csv", (dir / "runs.csv").string(), "--markdown", (dir / "table.md").string(),
                              "--summary", (dir / "verdicts.csv").string()});
    if (json.empty()) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    nlohmann::json measured = read_json_text(read_file(json));
    // Values that a redraw here would not come up with by itself; if the tool filled in the
    // present date, load or library, the comparison below would show it.
    measured["date"] = "2026-12-31T18:23:00Z";
    measured["machine"]["load_average_start"] = {31.0, 30.0, 29.0};
    measured["machine"]["load_average_end"] = {32.0, 30.5, 29.5};
    measured["mpi_library"] = "the library it was measured with";
    sweep::test::write_file(json, measured.dump(1));
    // Removed so that their return proves the redraw wrote them to the recorded paths.
    std::filesystem::remove(dir / "table.md");
    std::filesystem::remove(dir / "verdicts.csv");

    // All 3 runs are in the JSON, so there is nothing left to measure.
    const sweep::test::Finished redrawn = run_tool({"matrix", "--resume", json}, matrix_time_limit);
    ASSERT_EQ(redrawn.exit_code, 0) << redrawn.stderr_text;
    EXPECT_EQ(redrawn.stderr_text.find("records its"), std::string::npos) << redrawn.stderr_text;
    const nlohmann::json after = read_json_text(read_file(json));
    // Written as JSON pointers to reach values nested under `machine`. Here `/options` is compared
    // whole, `resume` included, unlike in the first test: a redraw must leave even that as it was.
    for (const char *key : {"/date", "/machine/load_average_start", "/machine/load_average_end", "/mpi_library",
                            "/options", "/launcher", "/runs"}) {
        EXPECT_EQ(after[nlohmann::json::json_pointer(key)], measured[nlohmann::json::json_pointer(key)]) << key;
    }
    EXPECT_EQ(after["status"], "complete");
    for (const char *written : {"runs.csv", "table.md", "verdicts.csv"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / written)) << written;
    }
    // The names that follow from m.json by changing its ending.
    for (const char *copy : {"m.csv", "m.md", "m.summary.csv"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / copy)) << copy << " written beside the recorded file";
    }
}

// A matrix's JSON as it records its settings; nothing in it is measured.
nlohmann::json recorded_matrix(const std::string &csv)
{
    // The table of contradictions below is written against these values, so a change here can turn
    // a contradiction into an agreement. The threshold is stored as a fraction: 0.25 is 25%.
    // `runs` needs the explicit array(), because a bare {} would not become an array.
    return {{"tool", "latency-sweep matrix"},
            {"launcher", {MPIEXEC_EXECUTABLE_PATH}},
            {"options",
             {{"kind", "core"},
              {"nodes", {"0", "1", "2"}},
              {"size", 8},
              {"repeats", 2},
              {"loop", 2000},
              {"skip", 10},
              {"threshold", 0.25},
              {"latency", LATENCY_BINARY},
              {"resume", ""},
              {"sequential", false},
              {"concurrent", 1},
              {"window_ms", 20},
              {"timeout_s", 60}}},
            {"files", {{"csv", csv}, {"json", ""}, {"markdown", ""}, {"heatmap", ""}}},
            {"runs", nlohmann::json::array()}};
}

struct ContradictionCase {
    std::string name;
    std::vector<std::string> args;  // after --resume FILE.json
    std::string said;
};

void PrintTo(const ContradictionCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixJsonResumeRefuses : public testing::TestWithParam<ContradictionCase> {};

TEST_P(MatrixJsonResumeRefuses, AnOptionThatContradictsTheRecordedSettings)
{
    const ContradictionCase &c = GetParam();
    const ScratchDir dir("matrix-json-resume-refused");
    const std::string json = (dir / "m.json").string();
    // Kept as text and not only as a document, so that the comparison after the refusal covers
    // every byte of the file, layout included.
    const std::string text = recorded_matrix((dir / "m.csv").string()).dump(1);
    sweep::test::write_file(json, text);
    std::vector<std::string> args{"matrix", "--resume", json};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const sweep::test::Finished done = run_tool(args, {}, matrix_time_limit);
    // A contradiction is refused with the same exit code as a bad CSV, not settled in favour of
    // either side.
    EXPECT_EQ(done.exit_code, 2) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find(c.said), std::string::npos) << done.stderr_text;
    EXPECT_EQ(read_file(json), text) << "the resumed file was touched";
    // The JSON records this path for its CSV and nothing has created it yet, so its absence shows
    // that the refusal came before any output.
    EXPECT_FALSE(std::filesystem::exists(dir / "m.csv")) << "something was measured";
}

// Each case gives a value unlike the recorded one, and the message quotes it as the tool
// understood it: 1K appears as 1024, and the bare --sequential as "on". The older --size is quoted
// under its own name, not as --sizes. In `HostsForCores` the kind of node differs as well as the
// list, so the message names the kind too.
INSTANTIATE_TEST_SUITE_P(
    Table, MatrixJsonResumeRefuses,
    testing::Values(ContradictionCase{"Repeats", {"--repeats", "5"}, "--repeats 5 differs from"},
                    ContradictionCase{"Cores", {"--cores", "0,1"}, "--cores 0,1 differs from"},
                    ContradictionCase{"HostsForCores", {"--hosts", "n1,n2"}, "--hosts hosts n1,n2 differs"},
                    ContradictionCase{"Size", {"--sizes", "1K"}, "--sizes 1024 differs from"},
                    ContradictionCase{"OldSizeSpelling", {"--size", "16"}, "--size 16 differs from"},
                    ContradictionCase{"Loop", {"--loop", "auto"}, "--loop auto differs from"},
                    ContradictionCase{"Window", {"--window-ms", "9"}, "--window-ms 9 differs from"},
                    ContradictionCase{"Threshold", {"--threshold", "10%"}, "--threshold 10% differs from"},
                    ContradictionCase{"Sequential", {"--sequential"}, "--sequential on differs from"},
                    ContradictionCase{"Timeout", {"--timeout", "30"}, "--timeout 30 differs from"},
                    ContradictionCase{"Latency", {"--latency", "/bin/true"}, "--latency /bin/true differs from"},
                    ContradictionCase{"OtherJson", {"--json", "other.json"}, "--json other.json differs from"},
                    ContradictionCase{"LauncherWords",
                                      {"--", sweep::test::stand_in, "ok"},
                                      "the launcher words after -- differ from those"}),
    [](const testing::TestParamInfo<ContradictionCase> &info) { return info.param.name; });

// Calls the reader in this process, without the tool, on a document and the journal beside it,
// FILE.json.runs, which holds one run as JSON on each line.
TEST(MatrixJsonRead, TakesTheJournalsRunsOnceAndLeavesOutALastLineCutShort)
{
    const ScratchDir dir("matrix-json-read");
    const std::string json = (dir / "m.json").string();
    nlohmann::json document = recorded_matrix("");
    const auto run = [](const std::string &a, const std::string &b, int number, double us) {
        return nlohmann::json{{"a", a},     {"b", b},        {"size", 8},       {"loop", 2000},
                              {"skip", 10}, {"run", number}, {"latency_us", us}};
    };
    // One run each for pairs 0,1 and 0,2. The journal then repeats the second, adds run 2 of pair
    // 0,1, and ends in the middle of a line.
    document["runs"] = {run("0", "1", 1, 0.5), run("0", "2", 1, 0.75)};
    sweep::test::write_file(json, document.dump());
    // Killed after the document took the journal in and before the journal was emptied: a run in both.
    sweep::test::write_file(json + ".runs",
                            run("0", "2", 1, 0.75).dump() + "\n" + run("0", "1", 2, 1.5).dump() + "\n{\"a\": \"1");
    const sweep::ResumedMatrix saved = sweep::read_matrix_json(json);
    ASSERT_EQ(saved.pairs.size(), 2u);
    // Run 1 from the document and run 2 from the journal, in that order, so the 1.5 below is the
    // journal's figure.
    EXPECT_EQ(saved.pairs[0].runs.size(), 2u);
    EXPECT_DOUBLE_EQ(saved.pairs[0].runs[1].latency_us, 1.5);
    // The run of pair 0,2 is in both files and must count once; twice would look like a completed
    // second repeat.
    EXPECT_EQ(saved.pairs[1].runs.size(), 1u);
    // The 2 are pairs, not runs: there are 3 runs in all.
    EXPECT_EQ(sweep::read_matrix_runs(json).size(), 2u) << "a JSON given to --resume is read as one";

    // Here a valid line follows the broken one and both end in a newline, so this is not a write
    // cut short by a kill. Leaving it out would lose a run without a word.
    sweep::test::write_file(json + ".runs", "not json\n" + run("0", "1", 2, 1.5).dump() + "\n");
    EXPECT_THROW(sweep::read_matrix_json(json), sweep::InputError) << "a broken line before the last";
    // The `tool` value lacks the word "matrix" that `recorded_matrix` writes.
    sweep::test::write_file(json, R"({"tool": "latency-sweep", "options": {}, "runs": []})");
    EXPECT_THROW(sweep::read_matrix_json(json), sweep::InputError) << "a sweep's JSON is no matrix's";
}

}  // namespace
