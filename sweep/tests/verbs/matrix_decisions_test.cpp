// `matrix`'s decisions driven on a fake engine, no process started: the runs it hands the engine (passes, rounds,
// excluded nodes, a resume's runs left out), when each reporter call comes, the matrix judged once at its end, the
// exit status of each ending, the checks of its programs asked only when there is something to measure, and what a
// failed or interrupted matrix leaves in its files. The real-binary tests beside this one (matrix_cores_test,
// matrix_resume_test, matrix_concurrent_test, ...) show the engines themselves against real jobs.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "stats/verdict.hpp"
#include "support/fake_pairs_engine.hpp"
#include "support/recording_reporter.hpp"
#include "support/tool.hpp"
#include "verbs/matrix.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace sweep::test {
namespace {

MatrixSettings settings_of(std::vector<std::string> nodes, int repeats)
{
    MatrixSettings settings;
    settings.kind = NodeKind::core;
    settings.nodes = std::move(nodes);
    settings.size = 8;
    settings.repeats = repeats;
    settings.loop = 1000;
    settings.launcher = {"fake-launcher"};
    settings.latency = "latency";
    return settings;
}

// A matrix measured on a fake engine, and what it did.
struct Measured {
    ExitStatus status = ExitStatus::success;
    std::string out;
    std::string err;
    std::shared_ptr<ReporterLog<MatrixRecord>> log = std::make_shared<ReporterLog<MatrixRecord>>();
    std::shared_ptr<PairsJournal> journal = std::make_shared<PairsJournal>();
    std::shared_ptr<int> choices = std::make_shared<int>(0);  // times the programs' checks were asked
};

Measured matrix_on(const MatrixSettings &settings, PairScript script, MatrixEngine kind = MatrixEngine::runs,
                   ExitStatus refusal = ExitStatus::success)
{
    Measured measured;
    std::ostringstream out;
    std::ostringstream err;
    measured.status =
        run_matrix_on(settings, fake_choice(kind, std::move(script), measured.journal, measured.choices, refusal),
                      std::make_unique<RecordingReporter<MatrixRecord>>(measured.log), out, err);
    measured.out = out.str();
    measured.err = err.str();
    return measured;
}

PairScript every_pair(double latency_us)
{
    return [latency_us](const PairRecord &, int) { return pair_figure(latency_us); };
}

// How many of the log's records are of each kind: runs, unplaced pairs, failed runs.
std::map<std::string, std::size_t> record_kinds(const ReporterLog<MatrixRecord> &log)
{
    std::map<std::string, std::size_t> kinds;
    for (const MatrixRecord &record : log.added()) {
        ++kinds[record.is_run() ? "run" : !record.unplaced.empty() ? "unplaced" : "failed"];
    }
    return kinds;
}

// --- the runs handed to the engine ------------------------------------------------------------------------------

struct PlanCase {
    std::string name;
    std::vector<std::string> nodes;
    bool sequential;
    std::size_t concurrent;
    std::vector<std::string> exclude;
};

void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixPlanTest : public testing::TestWithParam<PlanCase> {};

// Every pair's runs, once each and in their order, but none of an excluded node's pairs; a round never has a node
// twice nor more pairs than --concurrent; with --sequential each pair's runs back to back.
TEST_P(MatrixPlanTest, HandsTheEngineEveryRunOnce)
{
    const PlanCase c = GetParam();
    MatrixSettings settings = settings_of(c.nodes, 3);
    settings.sequential = c.sequential;
    settings.concurrent = c.concurrent;
    settings.exclude = c.exclude;
    const Measured measured = matrix_on(settings, every_pair(2.0));
    EXPECT_EQ(measured.status, ExitStatus::success) << measured.err;
    const std::vector<std::pair<std::string, std::string>> pairs = unordered_pairs(settings.nodes);
    std::map<std::size_t, std::vector<int>> runs;
    std::map<std::pair<int, int>, std::vector<std::size_t>> rounds;
    for (const AskedPairRun &asked : measured.journal->runs) {
        runs[asked.item].push_back(asked.run);
        rounds[{asked.pass, asked.round}].push_back(asked.item);
    }
    for (std::size_t item = 0; item < pairs.size(); ++item) {
        const bool out = std::count(c.exclude.begin(), c.exclude.end(), pairs[item].first) +
                             std::count(c.exclude.begin(), c.exclude.end(), pairs[item].second) >
                         0;
        EXPECT_EQ(runs[item], out ? std::vector<int>{} : std::vector<int>({1, 2, 3})) << "pair " << item;
    }
    for (const auto &[at, items] : rounds) {
        std::multiset<std::string> nodes;
        for (std::size_t item : std::set<std::size_t>(items.begin(), items.end())) {
            nodes.insert(pairs[item].first);
            nodes.insert(pairs[item].second);
        }
        EXPECT_LE(std::set<std::size_t>(items.begin(), items.end()).size(), c.concurrent);
        EXPECT_EQ(std::set<std::string>(nodes.begin(), nodes.end()).size(), nodes.size()) << "a node twice in a round";
    }
    if (c.sequential) {
        const std::vector<AskedPairRun> &asked = measured.journal->runs;
        for (std::size_t i = 0; i + 1 < asked.size(); ++i) {
            EXPECT_TRUE(asked[i].item == asked[i + 1].item || asked[i].run == 3) << "run " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixPlanTest,
                         testing::Values(PlanCase{"passes", {"0", "1", "2", "3"}, false, 1, {}},
                                         PlanCase{"sequential", {"0", "1", "2", "3"}, true, 1, {}},
                                         PlanCase{"concurrent", {"0", "1", "2", "3", "4", "5"}, false, 3, {}},
                                         PlanCase{"concurrent_odd", {"0", "1", "2", "3", "4"}, false, 2, {}},
                                         PlanCase{"excluded", {"0", "1", "2", "3"}, false, 1, {"2"}},
                                         PlanCase{"excluded_concurrent", {"0", "1", "2", "3", "4"}, false, 2, {"0"}}));

// --- what is written when, and the judgement -------------------------------------------------------------------

// Start before the first run, each run added as it comes, one finish; the table printed at the finish holds the
// matrix's one judgement: here the slow pair among typical ones.
TEST(MatrixReporting, RunsAreAddedAsTheyComeAndTheEndIsJudgedOnce)
{
    const MatrixSettings settings = settings_of({"0", "1", "2", "3"}, 3);
    const Measured measured = matrix_on(
        settings, [](const PairRecord &pair, int) { return pair_figure(pair.a == "1" && pair.b == "3" ? 6.0 : 2.0); });
    EXPECT_EQ(measured.status, ExitStatus::success) << measured.err;
    std::string expected = "begin start";
    for (int i = 0; i < 18; ++i) {
        expected += " add";
    }
    EXPECT_EQ(measured.log->words(), expected + " finish:complete");
    EXPECT_NE(measured.out.find("Outliers: 1 of 6 pairs named slow"), std::string::npos) << measured.out;
    EXPECT_NE(measured.out.find("Pairs: 1 slow, 5 typical, 0 unclear of 6."), std::string::npos) << measured.out;
    EXPECT_EQ(measured.journal->library_asked, 1) << "the context asks for the library once";
}

// The exit status of a whole matrix: 0, or with --fail-unclear 4 when a pair is left unclear.
TEST(MatrixReporting, FailUnclearFollowsTheJudgement)
{
    for (const bool noisy : {false, true}) {
        MatrixSettings settings = settings_of({"0", "1", "2"}, 5);
        settings.fail_unclear = true;
        const Measured measured = matrix_on(settings, [&](const PairRecord &pair, int run) {
            // One pair's runs spread evenly over the line a slow pair lies beyond: neither slow nor typical.
            const bool wide = noisy && pair.a == "0" && pair.b == "2";
            return pair_figure(wide ? 2.0 + 0.2 * run : 2.0);
        });
        EXPECT_EQ(measured.status, noisy ? ExitStatus::unclear : ExitStatus::success) << measured.out;
    }
}

// --- the programs' checks ---------------------------------------------------------------------------------------

// A refusal of the programs' checks is the matrix's status, before any file is touched: nothing reported, no file.
TEST(MatrixChecks, ARefusalWritesNothing)
{
    const ScratchDir dir("matrix-decisions-refusal");
    MatrixSettings settings = settings_of({"0", "1", "2"}, 2);
    settings.csv_path = (dir / "m.csv").string();
    const Measured measured = matrix_on(settings, every_pair(2.0), MatrixEngine::job, ExitStatus::refused);
    EXPECT_EQ(measured.status, ExitStatus::refused);
    EXPECT_EQ(*measured.choices, 1);
    EXPECT_FALSE(measured.journal->measured);
    EXPECT_EQ(measured.log->words(), "");
    EXPECT_FALSE(std::filesystem::exists(settings.csv_path));
}

// --tails times round trips in the one job only: on the other engine the matrix stops with 2 and writes nothing;
// on the one job the context says so.
TEST(MatrixChecks, TailsNeedTheOneJob)
{
    MatrixSettings settings = settings_of({"0", "1", "2"}, 2);
    settings.tails = true;
    const Measured runs = matrix_on(settings, every_pair(2.0), MatrixEngine::runs);
    EXPECT_EQ(runs.status, ExitStatus::refused);
    EXPECT_NE(runs.err.find("--tails times each round trip in latency-matrix"), std::string::npos) << runs.err;
    EXPECT_EQ(runs.log->words(), "");
    settings.tails = false;
    const Measured job = matrix_on(settings, every_pair(2.0), MatrixEngine::job);
    EXPECT_EQ(job.status, ExitStatus::success);
    EXPECT_EQ(job.log->context["options"]["engine"], "job");
    EXPECT_EQ(job.log->context["mpi_library"], "Fake MPI 1.0");
}

// Every output is checked before anything runs, the heatmap too (drawn at the end, after every run): a read-only
// one stops the matrix at once with 2, the programs not asked, nothing reported, the file as it was.
class MatrixUnwritableOutputTest : public testing::TestWithParam<std::string> {};

TEST_P(MatrixUnwritableOutputTest, IsRefusedBeforeAnythingRuns)
{
    const std::string option = GetParam();
    const ScratchDir dir("matrix-decisions-unwritable" + option);
    const std::string path = (dir / (option == "-o" ? "m.svg" : "m.out")).string();
    write_file(path, "kept\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    MatrixSettings settings = settings_of({"0", "1", "2"}, 2);
    std::string *const paths[] = {&settings.csv_path, &settings.markdown_path, &settings.summary_path,
                                  &settings.heatmap_path};
    const char *const options[] = {"--csv", "--markdown", "--summary", "-o"};
    for (std::size_t i = 0; i < std::size(options); ++i) {
        *paths[i] = options[i] == option ? path : (dir / (std::string("other") + options[i])).string();
    }
    const Measured measured = matrix_on(settings, every_pair(2.0));
    EXPECT_EQ(measured.status, ExitStatus::refused);
    EXPECT_EQ(measured.err, "latency-sweep: " + path + ": cannot write the file: it is read-only\n");
    EXPECT_EQ(*measured.choices, 0);
    EXPECT_EQ(measured.log->words(), "");
    EXPECT_EQ(read_file(path), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixUnwritableOutputTest, testing::Values("--csv", "--markdown", "--summary", "-o"),
                         [](const auto &info) {
                             return info.param == "-o" ? std::string("heatmap") : info.param.substr(2);
                         });

// --- ending early -----------------------------------------------------------------------------------------------

struct EndingCase {
    std::string name;
    PairOutcome::Kind outcome;  // of the pair 0-2's second run
    std::string why;
    ExitStatus status;
    std::string finish;
    std::string said;
    std::size_t runs;   // kept
    std::string other;  // the record the outcome gives: "failed", "unplaced" or ""
};

void PrintTo(const EndingCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixEndingTest : public testing::TestWithParam<EndingCase> {};

// A failed run ends the matrix after its round (1, "failed"), Ctrl-C at once (130); both say which files keep the
// runs and how to carry on. A pair that cannot be placed is left out and the rest measured, the matrix "complete"
// but its status 1.
TEST_P(MatrixEndingTest, EndsAsItsEngineDid)
{
    const EndingCase c = GetParam();
    const ScratchDir dir("matrix-decisions-" + c.name);
    MatrixSettings settings = settings_of({"0", "1", "2"}, 3);
    settings.json_path = (dir / "m.json").string();
    settings.csv_path = (dir / "m.csv").string();
    const Measured measured = matrix_on(settings, [&](const PairRecord &pair, int run) {
        return pair.a == "0" && pair.b == "2" && run == 2 ? PairOutcome{c.outcome, 0.0, c.why} : pair_figure(2.0);
    });
    EXPECT_EQ(measured.status, c.status) << measured.err;
    EXPECT_EQ(measured.log->last(), "finish:" + c.finish);
    EXPECT_NE(measured.err.find(c.said), std::string::npos) << measured.err;
    const std::map<std::string, std::size_t> kinds = record_kinds(*measured.log);
    EXPECT_EQ(kinds.count("run") ? kinds.at("run") : 0, c.runs);
    if (!c.other.empty()) {
        EXPECT_EQ(kinds.at(c.other), 1u);
    }
    // The files hold every run kept, the JSON how the matrix ended.
    EXPECT_EQ(read_csv(settings.csv_path).rows.size(), c.runs);
    const nlohmann::json json = read_json(settings.json_path);
    EXPECT_EQ(json["status"], c.finish);
    EXPECT_EQ(json["runs"].size(), c.runs);
    const bool carried_on = c.status == ExitStatus::interrupted || c.finish == "failed";
    EXPECT_EQ(measured.err.find("latency-sweep: to go on: latency-sweep matrix --resume " + settings.json_path) !=
                  std::string::npos,
              carried_on)
        << measured.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixEndingTest,
    testing::Values(
        // Pass 2 is the rounds of pairs 0-1, 0-2, 1-2: the failed run's round is its own, the matrix stops there.
        EndingCase{"failed", PairOutcome::Kind::failed, "the fake run failed", ExitStatus::runs_failed, "failed",
                   "latency-sweep: stopped; every completed run kept in ", 4, "failed"},
        EndingCase{"interrupted", PairOutcome::Kind::interrupted, "", ExitStatus::interrupted, "interrupted",
                   "latency-sweep: interrupted; every completed run kept in ", 4, ""},
        EndingCase{"unplaced", PairOutcome::Kind::unplaced, "rank 1 ran on core 1", ExitStatus::runs_failed, "complete",
                   "written: ", 7, "unplaced"}));

// --- resume -----------------------------------------------------------------------------------------------------

// A resumed matrix hands the engine only the runs its JSON lacks and the resumed loop, says how many are left,
// reports the resumed runs before start, and ends with every run in the file.
TEST(MatrixResuming, MeasuresOnlyTheRunsTheFileLacks)
{
    const ScratchDir dir("matrix-decisions-resume");
    MatrixSettings settings = settings_of({"0", "1", "2"}, 3);
    settings.loop.reset();
    settings.json_path = (dir / "m.json").string();
    int runs = 0;
    const Measured first = matrix_on(settings, [&](const PairRecord &, int) {
        return ++runs == 5 ? PairOutcome{PairOutcome::Kind::interrupted, 0, ""} : pair_figure(2.0);
    });
    ASSERT_EQ(first.status, ExitStatus::interrupted) << first.err;
    ASSERT_EQ(first.journal->runs.size(), 5u);

    settings.resume_path = settings.json_path;
    const Measured rest = matrix_on(settings, every_pair(2.0));
    EXPECT_EQ(rest.status, ExitStatus::success) << rest.err;
    EXPECT_NE(rest.err.find("latency-sweep: 0 of 3 pairs complete in " + settings.json_path + "; 5 runs to go\n"),
              std::string::npos)
        << rest.err;
    EXPECT_EQ(rest.journal->runs.size(), 5u);
    EXPECT_EQ(rest.journal->loop, 1000) << "the resumed file's loop";
    for (const AskedPairRun &asked : rest.journal->runs) {
        EXPECT_GE(asked.run, 2) << "the file has every pair's first run";
    }
    EXPECT_EQ(rest.log->added_before_start().size(), 4u);
    EXPECT_EQ(read_json(settings.json_path)["runs"].size(), 9u);

    // Nothing left: the checks never asked, nothing measured, the files written once at the finish.
    const Measured redraw = matrix_on(settings, every_pair(2.0));
    EXPECT_EQ(redraw.status, ExitStatus::success) << redraw.err;
    EXPECT_EQ(*redraw.choices, 0);
    EXPECT_FALSE(redraw.journal->measured);
    EXPECT_EQ(redraw.log->words().find("start"), std::string::npos) << redraw.log->words();
    EXPECT_EQ(redraw.log->last(), "finish:complete");
    EXPECT_EQ(redraw.log->context["mpi_library"], "Fake MPI 1.0") << "the measured matrix's own context";
}

// A matrix measured in passes, stopped and resumed, ends as it would have whole: the looks its file records no word
// of are made again from its runs. Six cores, 8 runs first, up to 16: core 0's pairs 0.3 us slower in their first
// pass only (runs 1 to 8), a spell; every other pair steady. Whole, core 0's pairs are measured again and named
// `spell`; stopped after the first pass, within the second or within the first, the resumed matrix measures the
// same runs and says the same.
struct LooksResumeCase {
    std::string name;
    int stop_at;  // the run (counted over the matrix) at which Ctrl-C comes; 0: none, the finished file redrawn
};

void PrintTo(const LooksResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixLooksResumeTest : public testing::TestWithParam<LooksResumeCase> {};

TEST_P(MatrixLooksResumeTest, AResumeEndsAsTheWholeMatrixWould)
{
    const LooksResumeCase &c = GetParam();
    const ScratchDir dir("matrix-decisions-looks-resume");
    MatrixSettings settings = settings_of({"0", "1", "2", "3", "4", "5"}, 16);
    settings.first_repeats = 8;
    const auto figure = [](const PairRecord &pair, int run) {
        const double steady = 1.0 + 0.002 * (run % 5);
        return pair_figure((pair.a == "0" && run <= 8 ? 0.42 : 0.12) * steady);
    };
    const auto verdicts = [](const std::string &json) {
        std::map<std::string, std::string> by_pair;
        const nlohmann::json document = read_json(json);
        for (const nlohmann::json &pair : document["pairs"]) {
            by_pair[pair["a"].get<std::string>() + "-" + pair["b"].get<std::string>()] =
                pair["verdict"].get<std::string>() + ", " + std::to_string(pair["runs"].get<int>()) + " runs";
        }
        return by_pair;
    };

    settings.json_path = (dir / "whole.json").string();
    const Measured whole = matrix_on(settings, figure);
    ASSERT_EQ(whole.status, ExitStatus::success) << whole.err;
    ASSERT_EQ(whole.journal->runs.size(), 15u * 8 + 5 * 8) << "core 0's five pairs measured again";
    const std::map<std::string, std::string> expected = verdicts(settings.json_path);
    ASSERT_EQ(expected.at("0-1"), "spell, 16 runs");
    ASSERT_EQ(expected.at("1-2"), "typical, 8 runs");

    std::size_t measured = whole.journal->runs.size();
    if (c.stop_at > 0) {
        settings.json_path = (dir / "stopped.json").string();
        int runs = 0;
        const Measured stopped = matrix_on(settings, [&](const PairRecord &pair, int run) {
            return ++runs == c.stop_at ? PairOutcome{PairOutcome::Kind::interrupted, 0, ""} : figure(pair, run);
        });
        ASSERT_EQ(stopped.status, ExitStatus::interrupted) << stopped.err;
        measured = stopped.journal->runs.size() - 1;  // the run Ctrl-C came in is not measured
    }
    settings.resume_path = settings.json_path;
    const Measured resumed = matrix_on(settings, figure);
    ASSERT_EQ(resumed.status, ExitStatus::success) << resumed.err;
    EXPECT_EQ(measured + resumed.journal->runs.size(), whole.journal->runs.size()) << "the same runs, each once";
    for (const AskedPairRun &asked : resumed.journal->runs) {
        EXPECT_LE(asked.run, 16);
    }
    EXPECT_EQ(verdicts(settings.json_path), expected);
    EXPECT_NE(resumed.out.find("Stood out in one spell only: core 0 (in 5 of its 5 pairs)."), std::string::npos)
        << resumed.out;
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixLooksResumeTest,
                         testing::Values(LooksResumeCase{"Redrawn", 0}, LooksResumeCase{"AfterTheFirstPass", 121},
                                         LooksResumeCase{"WithinTheSecondPass", 131},
                                         LooksResumeCase{"WithinTheFirstPass", 60}),
                         [](const testing::TestParamInfo<LooksResumeCase> &info) { return info.param.name; });

}  // namespace
}  // namespace sweep::test
