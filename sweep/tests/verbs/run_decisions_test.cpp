// `run`'s decisions driven on the fake engine, no process started: the order of its passes, the loops it asks for,
// the failure policy, what a resume measures, when each reporter call comes and what a failed run leaves in the
// files. The real-binary tests beside this one (failure_test, resume_test, hang_test, ...) show the same verb
// against real faults of real jobs.
#include "export/sweep_reporters.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "runner/calibration.hpp"
#include "support/fake_engine.hpp"
#include "support/recording_reporter.hpp"
#include "support/tool.hpp"
#include "verbs/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace sweep::test {
namespace {

using Clock = std::chrono::system_clock;

SweepSettings settings_of(std::vector<std::int64_t> sizes, int repeats)
{
    SweepSettings settings;
    settings.sizes = std::move(sizes);
    settings.repeats = repeats;
    settings.loop = 1000;
    settings.label = "fake";
    return settings;
}

// A sweep measured on `engine` into a recording reporter (and `more`, files of the test's own); its status, its
// standard error and what the reporter was told.
struct Swept {
    ExitStatus status = ExitStatus::success;
    std::string err;
    std::shared_ptr<ReporterLog<SizeRecord>> log;
};

Swept sweep_on(const SweepSettings &settings, RunEngine &engine,
               std::vector<std::unique_ptr<Reporter<SizeRecord>>> more = {})
{
    auto [reporters, log] = recording_reporters<SizeRecord>();
    for (auto &reporter : more) {
        reporters.push_back(std::move(reporter));
    }
    std::ostringstream err;
    reporters.begin({{"verb", "run"}});
    const ExitStatus status = measure_sweep(settings, engine, reporters, err, Clock::now());
    return {status, err.str(), log};
}

std::vector<std::int64_t> sizes_asked(const RunJournal &journal)
{
    std::vector<std::int64_t> sizes;
    for (const AskedRun &asked : journal) {
        sizes.push_back(asked.run.size);
    }
    return sizes;
}

// --- passes ---------------------------------------------------------------------------------------------------

struct OrderCase {
    std::string name;
    bool sequential;
    int repeats;
};

void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunOrderTest : public testing::TestWithParam<OrderCase> {};

// Interleaved: each pass a run of every size, the first and the last in the sizes' order; sequential: each size's
// runs back to back. Every run asked once, none twice, with the loop and the warm-up the size was given.
TEST_P(RunOrderTest, AsksEveryRunOnceInItsPassOrder)
{
    const OrderCase c = GetParam();
    SweepSettings settings = settings_of({8, 64, 1024, 4096}, c.repeats);
    settings.sequential = c.sequential;
    settings.order_seed = 7;
    FakeEngine engine(always(2.0));
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, ExitStatus::success) << swept.err;
    const std::vector<std::int64_t> asked = sizes_asked(engine.journal());
    ASSERT_EQ(asked.size(), settings.sizes.size() * static_cast<std::size_t>(c.repeats));
    const std::size_t n = settings.sizes.size();
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const std::size_t pass = i / n;
        const std::size_t k = c.sequential ? i / static_cast<std::size_t>(c.repeats) : i % n;
        if (c.sequential || pass == 0 || pass + 1 == static_cast<std::size_t>(c.repeats)) {
            EXPECT_EQ(asked[i], settings.sizes[k]) << "run " << i;
        }
        EXPECT_EQ(engine.journal()[i].run.loop, 1000);
        EXPECT_EQ(engine.journal()[i].run.skip, warmup_round_trips(asked[i], 1000, std::nullopt));
    }
    if (!c.sequential) {
        for (std::size_t pass = 0; pass < static_cast<std::size_t>(c.repeats); ++pass) {
            const std::set<std::int64_t> in_pass(asked.begin() + static_cast<std::ptrdiff_t>(pass * n),
                                                 asked.begin() + static_cast<std::ptrdiff_t>((pass + 1) * n));
            EXPECT_EQ(in_pass.size(), n) << "pass " << pass + 1 << " takes every size once";
        }
    }
    // Every size complete, with its runs in order.
    const std::vector<SizeRecord> added = swept.log->added();
    ASSERT_FALSE(added.empty());
    for (const SizeRecord &record : added) {
        EXPECT_EQ(record.runs.back().index, static_cast<int>(record.runs.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RunOrderTest,
                         testing::Values(OrderCase{"interleaved", false, 5}, OrderCase{"interleaved_two", false, 2},
                                         OrderCase{"sequential", true, 3}));

// The middle passes of an interleaved sweep are shuffled by the seed: the same seed, the same order; another seed,
// another (over enough passes that a match by chance is out of the question).
TEST(RunOrder, MiddlePassesFollowTheSeed)
{
    auto order_of = [](std::uint32_t seed) {
        SweepSettings settings = settings_of({8, 16, 32, 64, 128, 256}, 8);
        settings.order_seed = seed;
        FakeEngine engine(always(2.0));
        sweep_on(settings, engine);
        return sizes_asked(engine.journal());
    };
    EXPECT_EQ(order_of(3), order_of(3));
    EXPECT_NE(order_of(3), order_of(4));
}

// --- loops ------------------------------------------------------------------------------------------------------

// --loop auto: the first size gets a calibrating run of first_size_loop round trips and its loop from that run's
// figure; the sizes after it are predicted from the sizes measured, with no run of their own; the calibrating run
// is no run of the size.
TEST(RunLoops, TheFirstSizeCalibratesTheRestArePredicted)
{
    SweepSettings settings = settings_of({8, 16, 32}, 3);
    settings.loop.reset();
    settings.window = std::chrono::milliseconds(10);
    FakeEngine engine(always(2.0));
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, ExitStatus::success) << swept.err;
    const RunJournal &journal = engine.journal();
    ASSERT_EQ(journal.size(), 1u + 3 * 3);
    EXPECT_EQ(journal[0].run.size, 8);
    EXPECT_EQ(journal[0].run.loop, first_size_loop);
    // 2 us one way, a 10 ms window: 10 ms / 4 us round trip = 2500 round trips.
    EXPECT_EQ(journal[1].run.loop, SizeCalibration(settings.window).loop_for_latency(2.0));
    for (std::size_t i = 1; i < journal.size(); ++i) {
        EXPECT_NE(journal[i].run.loop, first_size_loop) << "run " << i;
    }
    for (const SizeRecord &record : swept.log->added()) {
        EXPECT_LE(static_cast<int>(record.runs.size()), 3);
    }
}

// A predicted loop whose first run misses the window by far is set again from that run, and the run measured again:
// the size's runs all have the loop that run gave, and the missed run is no run of the size.
TEST(RunLoops, APredictionThatMissesTheWindowIsMeasuredAgain)
{
    SweepSettings settings = settings_of({8, 1048576}, 2);
    settings.loop.reset();
    // 1 MB takes 100 times as long as the prediction from 8 B would have it.
    FakeEngine engine([](const AskedRun &asked) { return figure(asked.run.size == 8 ? 1.0 : 100.0); });
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, ExitStatus::success) << swept.err;
    std::vector<std::int64_t> big_loops;
    for (const AskedRun &asked : engine.journal()) {
        if (asked.run.size == 1048576) {
            big_loops.push_back(asked.run.loop);
        }
    }
    ASSERT_EQ(big_loops.size(), 3u) << "the missed run, then the size's two runs";
    EXPECT_NE(big_loops[0], big_loops[1]);
    EXPECT_EQ(big_loops[1], big_loops[2]);
    const SizeRecord last = swept.log->added().back();
    ASSERT_EQ(last.size, 1048576);
    ASSERT_EQ(last.runs.size(), 2u);
    EXPECT_EQ(last.runs[0].loop, big_loops[1]);
}

// --- time limits --------------------------------------------------------------------------------------------------

// Each run's limit as --timeout says: the seconds given, none for 0, and by default one from the round trips asked.
TEST(RunLimits, EachRunIsAskedWithItsLimit)
{
    for (const auto &[timeout, expected] :
         std::vector<std::pair<std::optional<std::chrono::milliseconds>, std::optional<std::chrono::milliseconds>>>{
             {std::chrono::milliseconds(5000), std::chrono::milliseconds(5000)},
             {std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
             {std::nullopt, std::nullopt}}) {
        SweepSettings settings = settings_of({8, 64}, 2);
        settings.timeout = timeout;
        FakeEngine engine(always(2.0));
        EXPECT_EQ(sweep_on(settings, engine).status, ExitStatus::success);
        for (const AskedRun &asked : engine.journal()) {
            if (expected) {
                EXPECT_EQ(asked.limit, *expected);
            } else {
                EXPECT_GT(asked.limit.count(), 0) << "the default limit is a limit";
            }
        }
    }
}

// --- the failure policy -----------------------------------------------------------------------------------------

struct FailureCase {
    std::string name;
    JobStatus status;
    bool keep_going;
    std::size_t failed_run;  // the journal's number of the run that fails
    ExitStatus exit_status;
    std::string finish;      // the reporters' finish status
    std::size_t runs_asked;  // of 2 sizes x 3 repeats
    std::string said;        // on standard error
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunFailureTest : public testing::TestWithParam<FailureCase> {};

// A failed run stops the sweep with 1, one interrupted with 130 even with --keep-going; --keep-going records a
// failed run and goes on to every other. The reporters are finished before the last line, once.
TEST_P(RunFailureTest, FollowsThePolicy)
{
    const FailureCase c = GetParam();
    SweepSettings settings = settings_of({8, 64}, 3);
    settings.keep_going = c.keep_going;
    FakeEngine engine(except_at(c.failed_run, failure(c.status)));
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, c.exit_status) << swept.err;
    EXPECT_EQ(engine.journal().size(), c.runs_asked);
    EXPECT_NE(swept.err.find(c.said), std::string::npos) << swept.err;
    const std::string words = swept.log->words();
    EXPECT_EQ(swept.log->last(), "finish:" + c.finish) << words;
    EXPECT_EQ(std::count(words.begin(), words.end(), ':'), 1) << words;
    // What the files hold: every run measured before the stop, the failed one too when the sweep went on.
    const std::vector<SizeRecord> added = swept.log->added();
    std::size_t runs = 0;
    for (std::int64_t size : settings.sizes) {
        for (auto record = added.rbegin(); record != added.rend(); ++record) {
            if (record->size == size) {
                runs += record->runs.size();
                break;
            }
        }
    }
    EXPECT_EQ(runs, c.keep_going && c.status != JobStatus::interrupted ? c.runs_asked : c.failed_run);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunFailureTest,
    testing::Values(FailureCase{"failed_stops", JobStatus::exit_nonzero, false, 2, ExitStatus::runs_failed, "failed", 3,
                                ": the fake run failed\n  command: fake-launcher latency\n"},
                    FailureCase{"timed_out_stops", JobStatus::timed_out, false, 0, ExitStatus::runs_failed, "failed", 1,
                                "latency-sweep: stopped"},
                    FailureCase{"no_result_stops", JobStatus::no_result, false, 5, ExitStatus::runs_failed, "failed", 6,
                                "size 64 B: the fake run"},
                    FailureCase{"interrupted_ends", JobStatus::interrupted, false, 4, ExitStatus::interrupted,
                                "interrupted", 5, "latency-sweep: interrupted at size 8 B"},
                    FailureCase{"keep_going_goes_on", JobStatus::exit_nonzero, true, 2, ExitStatus::runs_failed,
                                "completed with failures", 6, "pass 3/3 done"},
                    FailureCase{"keep_going_still_interrupted", JobStatus::interrupted, true, 1,
                                ExitStatus::interrupted, "interrupted", 2, "latency-sweep: interrupted at size 64 B"}));

// A calibrating run that fails stops the sweep before any run of the size: no run kept, the reporters finished.
TEST(RunFailure, ACalibratingRunThatFailsStopsTheSweep)
{
    SweepSettings settings = settings_of({8, 64}, 2);
    settings.loop.reset();
    FakeEngine engine(except_at(0, failure(JobStatus::misuse, "Usage: latency")));
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, ExitStatus::runs_failed);
    EXPECT_EQ(engine.journal().size(), 1u);
    EXPECT_EQ(swept.log->words(), "begin start finish:failed");
    EXPECT_NE(swept.err.find("size 8 B: Usage: latency"), std::string::npos) << swept.err;
}

// A figure kept after its job was ended past its result line counts once in the note at the end.
TEST(RunFailure, JobsEndedAfterTheirResultAreNotedOnce)
{
    SweepSettings settings = settings_of({8}, 3);
    FakeEngine engine([](const AskedRun &asked) {
        JobResult result = figure(2.0);
        result.ended_after_result = asked.number != 1;
        return result;
    });
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, ExitStatus::success);
    EXPECT_EQ(swept.err.find(ended_after_result_note(2)), swept.err.rfind(ended_after_result_note(2))) << swept.err;
    EXPECT_NE(swept.err.find(ended_after_result_note(2)), std::string::npos) << swept.err;
}

// --- what is written when -------------------------------------------------------------------------------------------

// A new sweep: start before the first run, each size added after each of its runs, finished once.
TEST(RunReporting, EachRunIsAddedAsItEnds)
{
    FakeEngine engine(always(2.0));
    const Swept swept = sweep_on(settings_of({8, 64}, 2), engine);
    EXPECT_EQ(swept.log->words(), "begin start add add add add finish:complete");
    const std::vector<SizeRecord> added = swept.log->added();
    EXPECT_EQ(added[0].runs.size(), 1u);
    EXPECT_EQ(added[2].runs.size(), 2u);
    EXPECT_EQ(added[3].summary.median, 2.0);
}

// A reporter that cannot write ends the sweep with 2 and says that the files are as they were; no run after it.
TEST(RunReporting, AWriteThatFailsEndsTheSweep)
{
    class Refusing final : public Reporter<SizeRecord> {
    public:
        void begin(const nlohmann::json &) override {}
        void add(const SizeRecord &record) override
        {
            if (record.runs.size() == 2) {
                throw std::runtime_error("cannot write sweep.json: no space left on device");
            }
        }
        void finish(const std::string &) override {}
    };
    std::vector<std::unique_ptr<Reporter<SizeRecord>>> more;
    more.push_back(std::make_unique<Refusing>());
    FakeEngine engine(always(2.0));
    const Swept swept = sweep_on(settings_of({8}, 3), engine, std::move(more));
    EXPECT_EQ(swept.status, ExitStatus::refused);
    EXPECT_EQ(engine.journal().size(), 2u);
    EXPECT_NE(swept.err.find("latency-sweep: cannot write sweep.json: no space left on device; the files hold what "
                             "they held before this write\n"),
              std::string::npos)
        << swept.err;
}

// --- resume ---------------------------------------------------------------------------------------------------------

RunRecord earlier_run(int index, double latency_us, std::int64_t loop)
{
    RunRecord run;
    run.index = index;
    run.result = figure(latency_us);
    run.loop = loop;
    return run;
}

// A resumed sweep measures only the runs missing, in the order the whole sweep would have had, and hands its runs
// to the reporters before start.
TEST(RunResume, MeasuresOnlyTheMissingRunsInTheirOrder)
{
    const SweepSettings whole = settings_of({8, 64, 512}, 4);
    FakeEngine full(always(2.0));
    sweep_on(whole, full);

    SweepSettings resumed = whole;
    resumed.earlier_runs = {{earlier_run(1, 2.0, 1000), earlier_run(2, 2.0, 1000)}, {earlier_run(1, 2.0, 1000)}, {}};
    resumed.earlier_loops = {1000, 1000, 0};
    FakeEngine rest(always(2.0));
    const Swept swept = sweep_on(resumed, rest);
    EXPECT_EQ(swept.status, ExitStatus::success) << swept.err;
    // The whole sweep's order without the runs the resumed one has.
    std::vector<std::int64_t> expected;
    std::map<std::int64_t, int> skipped{{8, 2}, {64, 1}};
    for (const AskedRun &asked : full.journal()) {
        if (skipped[asked.run.size] > 0) {
            --skipped[asked.run.size];
        } else {
            expected.push_back(asked.run.size);
        }
    }
    EXPECT_EQ(sizes_asked(rest.journal()), expected);
    EXPECT_EQ(swept.log->words().substr(0, 24), "begin add add start add ") << swept.log->words();
    const std::vector<SizeRecord> before = swept.log->added_before_start();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].runs.size(), 2u);
    EXPECT_EQ(before[1].runs.size(), 1u);
    const SizeRecord last = swept.log->added().back();
    EXPECT_EQ(last.runs.size(), 4u);
}

// With --loop auto a resumed size keeps the loop its runs had, and a size with none is predicted from the resumed
// figures: no calibrating run.
TEST(RunResume, KeepsTheResumedLoops)
{
    SweepSettings settings = settings_of({8, 64, 512}, 3);
    settings.loop.reset();
    settings.earlier_runs = {{earlier_run(1, 2.0, 700)}, {earlier_run(1, 2.0, 900)}, {}};
    settings.earlier_loops = {700, 900, 0};
    FakeEngine engine(always(2.0));
    const Swept swept = sweep_on(settings, engine);
    EXPECT_EQ(swept.status, ExitStatus::success) << swept.err;
    ASSERT_FALSE(engine.journal().empty());
    for (const AskedRun &asked : engine.journal()) {
        if (asked.run.size == 8) {
            EXPECT_EQ(asked.run.loop, 700);
        } else if (asked.run.size == 64) {
            EXPECT_EQ(asked.run.loop, 900);
        } else {
            EXPECT_NE(asked.run.loop, first_size_loop) << "512 B predicted from the resumed sizes";
        }
    }
}

// A resume with nothing left asks for no run and never starts: the files are written once, at the finish; an
// earlier failed run makes it "completed with failures", exit 1.
TEST(RunResume, NothingLeftWritesOnceAtTheFinish)
{
    for (const bool earlier_failure : {false, true}) {
        SweepSettings settings = settings_of({8, 64}, 2);
        RunRecord failed = earlier_run(2, 0.0, 1000);
        failed.result = failure(JobStatus::exit_nonzero);
        settings.earlier_runs = {{earlier_run(1, 2.0, 1000), earlier_failure ? failed : earlier_run(2, 2.0, 1000)},
                                 {earlier_run(1, 2.0, 1000), earlier_run(2, 2.0, 1000)}};
        settings.earlier_loops = {1000, 1000};
        FakeEngine engine(always(2.0));
        const Swept swept = sweep_on(settings, engine);
        EXPECT_TRUE(engine.journal().empty());
        EXPECT_EQ(swept.status, earlier_failure ? ExitStatus::runs_failed : ExitStatus::success);
        EXPECT_EQ(swept.log->words(),
                  earlier_failure ? "begin add add finish:completed with failures" : "begin add add finish:complete");
    }
}

// --- what a failed run does to the files -------------------------------------------------------------------------

// The real CSV and JSON reporters: a sweep that stops at its fourth run keeps the three runs before it in both,
// the JSON says "failed", and the last lines name both files and the command that carries the sweep on.
TEST(RunFiles, AFailedRunLeavesTheRunsBeforeItAndTheWayOn)
{
    const ScratchDir dir("run-decisions-files");
    SweepSettings settings = settings_of({8, 64}, 3);
    settings.csv_path = (dir / "sweep.csv").string();
    settings.json_path = (dir / "sweep.json").string();
    std::vector<std::unique_ptr<Reporter<SizeRecord>>> files;
    files.push_back(sweep_csv_reporter(settings.csv_path));
    files.push_back(sweep_json_reporter(settings.json_path));
    FakeEngine engine(except_at(3, failure(JobStatus::exit_nonzero)));
    const Swept swept = sweep_on(settings, engine, std::move(files));
    EXPECT_EQ(swept.status, ExitStatus::runs_failed);
    const nlohmann::json json = read_json(settings.json_path);
    EXPECT_EQ(json["status"], "failed");
    std::size_t runs = 0;
    for (const nlohmann::json &size : json["sizes"]) {
        runs += size["runs"].size();
    }
    EXPECT_EQ(runs, 3u);
    EXPECT_EQ(read_csv(settings.csv_path).rows.size(), 2u) << "a row a size, partial ones too";
    EXPECT_NE(swept.err.find("; 0 complete sizes and 2 partial ones (3 runs) kept in " + settings.csv_path + " and " +
                             settings.json_path + "\n"),
              std::string::npos)
        << swept.err;
    EXPECT_NE(swept.err.find("latency-sweep: to go on: latency-sweep run --resume " + settings.json_path + "\n"),
              std::string::npos)
        << swept.err;
}

}  // namespace
}  // namespace sweep::test
