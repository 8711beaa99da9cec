// `ab`'s decisions driven on two fake engines, one a side, no process started: its pairs and their order, the loop
// both sides share, the passes a size takes until its verdict, the failure policy, what a resume measures and what
// a failed run leaves in the files. The real-binary tests beside this one (ab_test, ab_resume_checks_test) show the
// same verb with real jobs and real differences between the sides.
#include "export/ab_reporters.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "runner/calibration.hpp"
#include "stats/verdict.hpp"
#include "support/fake_engine.hpp"
#include "support/recording_reporter.hpp"
#include "support/tool.hpp"
#include "verbs/ab.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace sweep::test {
namespace {

AbSettings settings_of(std::vector<std::int64_t> sizes, int repeats, int max_repeats)
{
    AbSettings settings;
    settings.sizes = std::move(sizes);
    settings.repeats = repeats;
    settings.max_repeats = max_repeats;
    settings.look_step = 3;
    settings.loop = 1000;
    settings.order_seed = 11;
    return settings;
}

// Each side's figure from the run asked for and the pair's pass (the count of the side's runs of that size so far).
using SideScript = std::function<double(int side, std::int64_t size, int pass)>;

// Two fake engines on one journal, and what the verb did with them.
struct Compared {
    ExitStatus status = ExitStatus::success;
    std::string err;
    std::shared_ptr<ReporterLog<AbSizeRecord>> log;
    RunJournal journal;
};

Compared compare_on(const AbSettings &settings, const SideScript &figures,
                    std::optional<std::pair<std::size_t, JobResult>> fault = std::nullopt,
                    std::vector<std::unique_ptr<Reporter<AbSizeRecord>>> more = {})
{
    auto journal = std::make_shared<RunJournal>();
    auto runs_of = std::make_shared<std::map<std::pair<int, std::int64_t>, int>>();
    auto side_script = [=](int side) -> RunScript {
        return [=](const AskedRun &asked) {
            if (fault && asked.number == fault->first) {
                return fault->second;
            }
            const int pass = ++(*runs_of)[{side, asked.run.size}];
            return figure(figures(side, asked.run.size, pass));
        };
    };
    FakeEngine base(side_script(base_side), journal, base_side);
    FakeEngine now(side_script(new_side), journal, new_side);
    auto [reporters, log] = recording_reporters<AbSizeRecord>();
    for (auto &reporter : more) {
        reporters.push_back(std::move(reporter));
    }
    std::ostringstream out;  // the line of why sizes stayed unclear, below the table
    std::ostringstream err;
    reporters.begin({{"verb", "ab"}});
    const ExitStatus status = measure_ab(settings, {&base, &now}, reporters, out, err);
    return {status, err.str(), log, *journal};
}

// The last record of each size, in the sizes' order.
std::vector<AbSizeRecord> final_records(const ReporterLog<AbSizeRecord> &log, const std::vector<std::int64_t> &sizes)
{
    std::map<std::int64_t, AbSizeRecord> last;
    for (const AbSizeRecord &record : log.added()) {
        last[record.size] = record;
    }
    std::vector<AbSizeRecord> records;
    for (std::int64_t size : sizes) {
        records.push_back(last[size]);
    }
    return records;
}

// --- pairs ----------------------------------------------------------------------------------------------------------

// Every pair is the two sides of one size back to back, with the same loop and warm-up; the first pass goes up the
// sizes; across the pairs each side runs first some of the time.
TEST(AbPairs, TheTwoSidesOfASizeRunBackToBack)
{
    const AbSettings settings = settings_of({8, 64, 512}, 6, 6);
    const Compared compared = compare_on(settings, [](int, std::int64_t, int) { return 2.0; });
    EXPECT_EQ(compared.status, ExitStatus::success) << compared.err;
    ASSERT_EQ(compared.journal.size(), 3u * 6 * 2);
    std::array<int, 2> first{0, 0};
    for (std::size_t i = 0; i < compared.journal.size(); i += 2) {
        const AskedRun &a = compared.journal[i];
        const AskedRun &b = compared.journal[i + 1];
        EXPECT_EQ(a.run.size, b.run.size) << "pair " << i / 2;
        EXPECT_NE(a.engine, b.engine) << "pair " << i / 2;
        EXPECT_EQ(a.run.loop, b.run.loop);
        EXPECT_EQ(a.run.skip, b.run.skip);
        ++first[a.engine];
        if (i / 2 < settings.sizes.size()) {
            EXPECT_EQ(a.run.size, settings.sizes[i / 2]) << "the first pass goes up the sizes";
        }
    }
    EXPECT_GT(first[base_side], 0);
    EXPECT_GT(first[new_side], 0);
}

// --loop auto: the first size calibrates each side with a short run, and both sides take the smaller loop (the
// faster side's window then does not run past the aim); later sizes are predicted, with no run of their own.
TEST(AbPairs, BothSidesShareTheSmallerLoop)
{
    AbSettings settings = settings_of({8, 64}, 3, 3);
    settings.loop.reset();
    const Compared compared =
        compare_on(settings, [](int side, std::int64_t, int) { return side == base_side ? 2.0 : 4.0; });
    ASSERT_GE(compared.journal.size(), 2u + 2 * 3 * 2);
    EXPECT_EQ(compared.journal[0].engine, base_side);
    EXPECT_EQ(compared.journal[1].engine, new_side);
    EXPECT_EQ(compared.journal[0].run.loop, first_size_loop);
    EXPECT_EQ(compared.journal[1].run.loop, first_size_loop);
    const std::int64_t slower = SizeCalibration(settings.window).loop_for_latency(4.0);
    EXPECT_EQ(compared.journal[2].run.loop, slower);
    EXPECT_EQ(compared.journal[3].run.loop, slower);
    for (std::size_t i = 2; i < compared.journal.size(); ++i) {
        EXPECT_NE(compared.journal[i].run.loop, first_size_loop) << "run " << i;
    }
}

// --- verdicts and passes ------------------------------------------------------------------------------------------

struct VerdictCase {
    std::string name;
    double new_over_base;  // the new side's figure over the base's, every pair
    double swing;          // and by how much it swings from pair to pair, alternately up and down
    bool fail_unclear;
    Change verdict;
    bool takes_every_pair;  // the size takes max_repeats pairs, not only the first look's
    ExitStatus exit_status;
};

void PrintTo(const VerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbVerdictTest : public testing::TestWithParam<VerdictCase> {};

// A size decided at its first look gets no more pairs; one still unclear gets further passes up to max_repeats
// pairs, then is unclear "the most --max-repeats allows". The exit status follows the verdicts.
TEST_P(AbVerdictTest, PassesGoOnUntilTheVerdict)
{
    const VerdictCase c = GetParam();
    AbSettings settings = settings_of({8, 64}, 9, 15);
    settings.fail_unclear = c.fail_unclear;
    const Compared compared = compare_on(settings, [&](int side, std::int64_t, int pass) {
        return side == base_side ? 2.0 : 2.0 * c.new_over_base * (pass % 2 == 0 ? 1.0 + c.swing : 1.0 - c.swing);
    });
    EXPECT_EQ(compared.status, c.exit_status) << compared.err;
    EXPECT_EQ(compared.log->last(), "finish:complete");
    for (const AbSizeRecord &record : final_records(*compared.log, settings.sizes)) {
        EXPECT_TRUE(record.complete);
        EXPECT_EQ(record.comparison.verdict, c.verdict) << record.comparison.reason;
        EXPECT_EQ(record.pairs.size(), c.takes_every_pair ? 15u : 9u);
        if (c.takes_every_pair) {
            EXPECT_NE(record.comparison.reason.find("after 15 pairs, the most --max-repeats allows"), std::string::npos)
                << record.comparison.reason;
        }
    }
    EXPECT_EQ(compared.journal.size(), 2u * 2 * (c.takes_every_pair ? 15 : 9));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbVerdictTest,
    testing::Values(VerdictCase{"same", 1.0, 0.0, false, Change::same, false, ExitStatus::success},
                    VerdictCase{"regressed", 1.5, 0.0, false, Change::regressed, false, ExitStatus::regressed},
                    VerdictCase{"improved", 0.6, 0.0, true, Change::improved, false, ExitStatus::success},
                    VerdictCase{"unclear", 1.0, 0.3, false, Change::unclear, true, ExitStatus::success},
                    VerdictCase{"unclear_fails", 1.0, 0.3, true, Change::unclear, true, ExitStatus::unclear}));

// --- the failure policy -----------------------------------------------------------------------------------------

struct AbFailureCase {
    std::string name;
    JobStatus status;
    std::size_t failed_run;
    ExitStatus exit_status;
    std::string finish;
    std::string said;
};

void PrintTo(const AbFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbFailureTest : public testing::TestWithParam<AbFailureCase> {};

// Any failed run ends `ab` with 3 and no verdict, an interrupted one with 130; the run asked after it is none, the
// pair it broke is not kept, and the reporters are finished once.
TEST_P(AbFailureTest, StopsAtTheFirstFailure)
{
    const AbFailureCase c = GetParam();
    const AbSettings settings = settings_of({8, 64}, 3, 3);
    const Compared compared = compare_on(
        settings, [](int, std::int64_t, int) { return 2.0; }, std::pair{c.failed_run, failure(c.status)});
    EXPECT_EQ(compared.status, c.exit_status) << compared.err;
    EXPECT_EQ(compared.journal.size(), c.failed_run + 1);
    EXPECT_NE(compared.err.find(c.said), std::string::npos) << compared.err;
    EXPECT_EQ(compared.log->last(), "finish:" + c.finish) << compared.log->words();
    std::size_t pairs = 0;
    for (const AbSizeRecord &record : final_records(*compared.log, settings.sizes)) {
        pairs += record.pairs.size();
    }
    EXPECT_EQ(pairs, c.failed_run / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbFailureTest,
    testing::Values(AbFailureCase{"first_run", JobStatus::exit_nonzero, 0, ExitStatus::ab_run_failed, "failed",
                                  "latency-sweep: stopped; no verdict"},
                    AbFailureCase{"second_of_a_pair", JobStatus::timed_out, 3, ExitStatus::ab_run_failed, "failed",
                                  "latency-sweep: size 64 B, "},
                    AbFailureCase{"later_pass", JobStatus::malformed, 8, ExitStatus::ab_run_failed, "failed",
                                  ": the fake run failed\n  command: fake-launcher latency\n"},
                    AbFailureCase{"interrupted", JobStatus::interrupted, 5, ExitStatus::interrupted, "interrupted",
                                  "latency-sweep: interrupted at size"}));

// A calibrating run that fails stops `ab` before any pair.
TEST(AbFailure, ACalibratingRunThatFailsStopsBeforeAnyPair)
{
    AbSettings settings = settings_of({8}, 3, 3);
    settings.loop.reset();
    const Compared compared = compare_on(
        settings, [](int, std::int64_t, int) { return 2.0; },
        std::pair{std::size_t{1}, failure(JobStatus::launch_failed)});
    EXPECT_EQ(compared.status, ExitStatus::ab_run_failed);
    EXPECT_EQ(compared.journal.size(), 2u);
    EXPECT_EQ(compared.log->words(), "begin start finish:failed");
    EXPECT_NE(compared.err.find("latency-sweep: size 8 B, new side: the fake run failed"), std::string::npos)
        << compared.err;
}

// --- resume
// -----------------------------------------------------------------------------------------------------------

// A resumed ab measures the pairs the interrupted one lacked, in the order the whole ab would have had (the same
// passes, the same coins), and hands the resumed pairs to the reporters before start.
TEST(AbResume, MeasuresTheMissingPairsInTheWholeRunsOrder)
{
    const AbSettings whole = settings_of({8, 64, 512}, 6, 12);
    const auto figures = [](int side, std::int64_t, int pass) {
        return side == base_side ? 2.0 : 2.0 * (pass % 2 == 0 ? 1.3 : 0.7);  // unclear: every further pass
    };
    const Compared full = compare_on(whole, figures);
    ASSERT_EQ(full.status, ExitStatus::success) << full.err;

    // The same ab stopped after its first 14 runs (7 pairs: two passes and one size of the third).
    const Compared stopped = compare_on(whole, figures, std::pair{std::size_t{14}, failure(JobStatus::interrupted)});
    ASSERT_EQ(stopped.status, ExitStatus::interrupted);
    AbSettings resumed = whole;
    resumed.earlier = final_records(*stopped.log, whole.sizes);
    const Compared rest = compare_on(resumed, figures);
    EXPECT_EQ(rest.status, ExitStatus::success) << rest.err;
    ASSERT_EQ(rest.journal.size(), full.journal.size() - 14);
    for (std::size_t i = 0; i < rest.journal.size(); ++i) {
        EXPECT_EQ(rest.journal[i].engine, full.journal[i + 14].engine) << "run " << i;
        EXPECT_EQ(rest.journal[i].run.size, full.journal[i + 14].run.size) << "run " << i;
    }
    EXPECT_EQ(rest.log->added_before_start().size(), 3u);
    // The resumed ab ends where the whole one did.
    const std::vector<AbSizeRecord> a = final_records(*full.log, whole.sizes);
    const std::vector<AbSizeRecord> b = final_records(*rest.log, whole.sizes);
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].pairs.size(), b[k].pairs.size());
        EXPECT_EQ(a[k].comparison.verdict, b[k].comparison.verdict);
    }
}

// --- what a failed run does to the files -------------------------------------------------------------------------

// The real CSV and JSON reporters: an ab that stops at a run keeps every pair before it in both, the JSON says
// "failed", and the last lines name the files and the command that carries it on.
TEST(AbFiles, AFailedRunLeavesThePairsBeforeIt)
{
    const ScratchDir dir("ab-decisions-files");
    AbSettings settings = settings_of({8, 64}, 3, 3);
    settings.csv_path = (dir / "ab.csv").string();
    settings.json_path = (dir / "ab.json").string();
    std::vector<std::unique_ptr<Reporter<AbSizeRecord>>> files;
    files.push_back(ab_csv_reporter(settings.csv_path));
    files.push_back(ab_json_reporter(settings.json_path));
    const Compared compared = compare_on(
        settings, [](int, std::int64_t, int) { return 2.0; },
        std::pair{std::size_t{5}, failure(JobStatus::exit_nonzero)}, std::move(files));
    EXPECT_EQ(compared.status, ExitStatus::ab_run_failed);
    const nlohmann::json json = read_json(settings.json_path);
    EXPECT_EQ(json["status"], "failed");
    std::size_t runs = 0;
    for (const nlohmann::json &size : json["sizes"]) {
        runs += size["runs"].size();
    }
    EXPECT_EQ(runs, 4u) << "the two pairs before the failed one";
    EXPECT_EQ(read_csv(settings.csv_path).rows.size(), 4u) << "a row a run";
    EXPECT_NE(compared.err.find("; 2 pairs (0 sizes complete) kept in " + settings.csv_path + " and " +
                                settings.json_path + "\n"),
              std::string::npos)
        << compared.err;
    EXPECT_NE(compared.err.find("latency-sweep: to go on: latency-sweep ab --resume " + settings.json_path + "\n"),
              std::string::npos)
        << compared.err;
}

}  // namespace
}  // namespace sweep::test
