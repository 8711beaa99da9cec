// The one-job engine of matrix: the schedule its program derives from the plan (a table of node counts and pairs at
// once), the plan as the program reads it, and the engine under the real launcher, with a PMPI layer in the program
// (support/pair_trace.cpp) that logs every rank's sends by peer apart from what the program reports.
#include "files/matrix_record.hpp"
#include "runner/matrix_job.hpp"
#include "runner/run_limit.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace sweep::test;

// One plan shape for the scheduler. `at_once` bounds the pairs in a round, and `sequential` puts
// the windows of a pair back to back instead of spreading them over passes.
struct JobScheduleCase {
    std::size_t nodes;
    std::size_t at_once;
    int repeats;
    bool sequential;
};

class JobSchedule : public testing::TestWithParam<JobScheduleCase> {};

// Every pair once a pass (its windows back to back in one round, sequential), no node twice in a round, at most
// `at_once` pairs a round, and the passes in different orders.
TEST_P(JobSchedule, EveryPairOnceAPassInDisjointRounds)
{
    const JobScheduleCase &c = GetParam();
    sweep::JobPlan plan;
    for (std::size_t i = 0; i < c.nodes; ++i) {
        plan.nodes.push_back(std::to_string(i));
    }
    plan.repeats = c.repeats;
    plan.at_once = c.at_once;
    plan.sequential = c.sequential;
    // A scheduled run names its pair by its index in this list, so the list is what turns
    // `run.item` back into two nodes.
    const auto pairs = sweep::unordered_index_pairs(c.nodes);
    const auto rounds = sweep::job_rounds(plan);
    std::map<int, std::vector<std::size_t>> order_by_pass;
    std::map<std::size_t, int> windows;
    for (const sweep::MatrixRound &round : rounds) {
        std::set<std::size_t> nodes, items;
        for (const sweep::ScheduledRun &run : round.runs) {
            ++windows[run.item];
            // A sequential round holds the same pair several times. Its nodes are entered at the
            // pair's first window alone, or its second window would look like a node used twice.
            if (items.insert(run.item).second) {
                EXPECT_TRUE(nodes.insert(pairs[run.item].first).second) << "a node twice in a round";
                EXPECT_TRUE(nodes.insert(pairs[run.item].second).second) << "a node twice in a round";
                order_by_pass[round.pass].push_back(run.item);
            }
        }
        // This counts distinct pairs, not windows: a sequential round may hold more runs than
        // `at_once` and still be right.
        EXPECT_LE(items.size(), c.at_once);
        EXPECT_GE(items.size(), 1u);
    }
    // Sequential plans put all the windows of a pair in one round, so a single pass covers the
    // matrix. Otherwise there is one pass for each repeat.
    const int passes = c.sequential ? 1 : c.repeats;
    ASSERT_EQ(order_by_pass.size(), static_cast<std::size_t>(passes));
    for (const auto &[pass, items] : order_by_pass) {
        EXPECT_EQ(items.size(), pairs.size()) << "pass " << pass;
        // The list has as many entries as there are pairs, and the set as many distinct ones;
        // together they prove that no pair is missing and none comes twice. Four nodes, for
        // example, give 6 pairs a pass.
        EXPECT_EQ(std::set<std::size_t>(items.begin(), items.end()).size(), pairs.size()) << "pass " << pass;
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(windows[i], c.repeats) << "pair " << i;
    }
    // Two nodes have one pair and so one possible order, and three nodes have just six orders, so
    // small matrices are left out. Passes count from 1, which is why the first two are 1 and 2.
    if (!c.sequential && c.nodes >= 4) {
        EXPECT_NE(order_by_pass[1], order_by_pass[2]) << "two passes in the same order";
    }
}

// A node can be in one pair of a round, so N nodes hold at most N / 2 pairs at once, rounded down:
// 7 nodes hold 3, 15 hold 7, 16 hold 8. The generated names leave out the repeats, so a new row
// that differs from another in repeats alone would clash with its name.
INSTANTIATE_TEST_SUITE_P(Table, JobSchedule,
                         testing::Values(JobScheduleCase{2, 1, 3, false}, JobScheduleCase{3, 1, 3, false},
                                         JobScheduleCase{4, 1, 3, false}, JobScheduleCase{4, 2, 3, false},
                                         JobScheduleCase{7, 1, 4, false}, JobScheduleCase{7, 3, 4, false},
                                         JobScheduleCase{8, 2, 3, false}, JobScheduleCase{8, 4, 3, false},
                                         JobScheduleCase{15, 1, 3, false}, JobScheduleCase{15, 7, 3, false},
                                         JobScheduleCase{16, 8, 2, false}, JobScheduleCase{6, 1, 3, true},
                                         JobScheduleCase{9, 4, 3, true}),
                         [](const auto &info) {
                             return "N" + std::to_string(info.param.nodes) + "K" + std::to_string(info.param.at_once) +
                                    (info.param.sequential ? "Sequential" : "");
                         });

// A resumed plan measures exactly what each pair is missing.
TEST(JobSchedule, ResumedPlanMeasuresOnlyWhatIsMissing)
{
    sweep::JobPlan plan;
    plan.nodes = {"a", "b", "c", "d", "e"};
    plan.repeats = 3;
    plan.at_once = 2;
    // One count for each of the 10 pairs of five nodes, in the order of the pair list. They add up
    // to 18 of 30 windows, so the schedule has 12 left to place.
    plan.done = {3, 0, 1, 2, 3, 3, 0, 1, 2, 3};
    std::map<std::size_t, int> windows;
    for (const sweep::MatrixRound &round : sweep::job_rounds(plan)) {
        for (const sweep::ScheduledRun &run : round.runs) {
            ++windows[run.item];
        }
    }
    for (std::size_t i = 0; i < plan.done.size(); ++i) {
        // A pair with all 3 windows done is not in the map at all; operator[] then yields 0, which
        // is the number expected.
        EXPECT_EQ(windows[i], 3 - plan.done[i]) << "pair " << i;
    }
}

// The plan goes to the program on its command line and comes back whole, the resumed counts run-length written.
TEST(JobPlan, RoundTripsThroughItsArguments)
{
    // Each field set here is compared again after parsing. A field added to the plan needs a value
    // here and a comparison below, or its loss on the command line would go unseen. The values
    // have to be valid together: four nodes make 6 pairs, hence six done counts, and hold at most
    // two pairs at once.
    sweep::JobPlan plan;
    plan.kind = sweep::NodeKind::host;
    plan.nodes = {"n1", "n2", "n3", "n4"};
    plan.size = 65536;
    plan.skip = 7;
    plan.loop = 1234;
    plan.window_ms = 5;
    plan.repeats = 4;
    plan.sequential = true;
    plan.at_once = 2;
    plan.done = {0, 0, 0, 4, 1, 1};
    plan.round_limit_ms = 750;
    plan.tails = true;
    const std::vector<std::string> args = sweep::job_plan_args(plan);
    // Equal neighbours are written as value*count and a lone count as it is: 0,0,0 becomes 0*3, 4
    // stays 4, and 1,1 becomes 1*2.
    EXPECT_NE(std::find(args.begin(), args.end(), "0*3,4,1*2"), args.end());
    const sweep::JobPlan back = sweep::parse_job_plan(args);
    EXPECT_EQ(back.kind, plan.kind);
    EXPECT_EQ(back.nodes, plan.nodes);
    EXPECT_EQ(back.size, plan.size);
    EXPECT_EQ(back.skip, plan.skip);
    EXPECT_EQ(back.loop, plan.loop);
    EXPECT_EQ(back.window_ms, plan.window_ms);
    EXPECT_EQ(back.repeats, plan.repeats);
    EXPECT_EQ(back.sequential, plan.sequential);
    EXPECT_EQ(back.at_once, plan.at_once);
    EXPECT_EQ(back.done, plan.done);
    EXPECT_EQ(back.round_limit_ms, plan.round_limit_ms);
    EXPECT_EQ(back.tails, plan.tails);
}

TEST(JobPlan, RefusesWhatItCannotRead)
{
    // One node has no pair to measure. Two nodes have one pair, so a done list of "0*2" has one
    // count too many, and four nodes cannot hold three pairs at once. The count
    // 18446744073709551617 is 2^64 + 1: wrapped to 64 bits it would be 1, just right for the one
    // pair, so it must be caught as the number is read.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--nodes", "0"},
                                               {"--nodes", "0,1", "--done", "0*2"},
                                               {"--nodes", "0,1", "--loop", "-1"},
                                               {"--nodes", "0,1", "--kind", "socket"},
                                               {"--nodes", "0,1", "--bogus", "1"},
                                               {"--nodes"},
                                               // numbers that would wrap into the plan's ints and counts
                                               {"--nodes", "0,1", "--repeats", "2147483648"},
                                               {"--nodes", "0,1", "--repeats", "4294967297"},
                                               {"--nodes", "0,1", "--skip", "9223372036854775807"},
                                               {"--nodes", "0,1", "--loop", "9223372036854775807"},
                                               {"--nodes", "0,1", "--window-ms", "4294967297"},
                                               {"--nodes", "0,1", "--limit-ms", "4294967297"},
                                               {"--nodes", "0,1", "--done", "4294967295"},
                                               {"--nodes", "0,1", "--done", "0*18446744073709551617"},
                                               {"--nodes", "0,1,2,3", "--at-once", "3"},
                                               {"--nodes", "0,1", "--size", "4198401"}}) {
        EXPECT_THROW(sweep::parse_job_plan(args), std::invalid_argument) << testing::PrintToString(args);
    }
}

// A plan and what is known of it when the limit is computed. The same plan appears before its
// trial, with latency 0, and after it, with the round trip's half measured.
struct JobTimeCase {
    std::string name;
    std::size_t nodes;
    int repeats;
    std::int64_t loop;  // 0: found in the job
    std::size_t at_once;
    bool sequential;
    int timeout_ms;     // --timeout, the rounds' least limit; 0: not given
    double latency_us;  // the trial's, or 0 before it is known
    bool trial;         // the job measures a trial
};

class JobTimeTest : public testing::TestWithParam<JobTimeCase> {};

// The whole job's limit never ends the job before its own rounds' limits would (with --timeout, each round may take
// that long), nor before three times what its windows take at the round trip the trial measured, or before it at a
// slow link's, whatever the loop; a loop long enough to matter to the limits has the trial.
TEST_P(JobTimeTest, TheJobsLimitHoldsItsRounds)
{
    const JobTimeCase &c = GetParam();
    sweep::JobPlan plan;
    for (std::size_t i = 0; i < c.nodes; ++i) {
        plan.nodes.push_back(std::to_string(i));
    }
    plan.repeats = c.repeats;
    plan.loop = c.loop;
    plan.at_once = c.at_once;
    plan.sequential = c.sequential;
    if (c.timeout_ms > 0) {
        // Without a timeout the plan keeps its own default for the round limit, as it would when
        // the option is not given.
        plan.round_limit_ms = c.timeout_ms;
    }
    EXPECT_EQ(sweep::measures_trial(plan), c.trial);
    // Loop 0 means that the job chooses the loop from its trial. Once a latency is known, 50000
    // stands in for the loop chosen; before that it stays 0, and the windows are reckoned by
    // `window_ms`.
    const std::int64_t loop = c.loop > 0 ? c.loop : (c.latency_us > 0.0 ? 50000 : 0);
    const sweep::JobTime time = sweep::job_time(plan, loop, c.latency_us, c.timeout_ms > 0);
    // Before the trial the test reckons with the same assumed latency that the library provides
    // for this size, so both sides start from one number.
    const double latency_us = c.latency_us > 0.0 ? c.latency_us : sweep::unknown_latency_us(plan.size);
    double windows_ms = 0.0, rounds_ms = 0.0;
    for (const sweep::MatrixRound &round : sweep::job_rounds(plan)) {
        // A window is loop + skip round trips, each twice the one-way latency, and the division
        // turns microseconds into milliseconds. A loop of 1000000000 at 0.2 us gives 400000 ms,
        // that is 400 s, before the skip is added.
        const double window_ms = loop > 0 ? static_cast<double>(loop + plan.skip) * 2.0 * latency_us / 1000.0
                                          : static_cast<double>(plan.window_ms);
        // Every run of a round counts in full, pairs at once included, so the sum is the time of
        // all windows one after another.
        windows_ms += static_cast<double>(round.runs.size()) * window_ms;
        rounds_ms += static_cast<double>(sweep::round_limit_ms(plan, loop, c.latency_us, round.runs.size()));
    }
    // The factor leaves a thousandth for rounding, in the sum here and in the whole milliseconds
    // of the result.
    EXPECT_GE(static_cast<double>(time.expected.count()), windows_ms * 0.999);
    // 120000 ms are two minutes on top of the measuring time. With the 400 s window of the long
    // loop the limit must be at least 1200 s + 120 s = 1320 s.
    EXPECT_GE(static_cast<double>(time.limit.count()), 3.0 * windows_ms + 120000.0);
    if (c.timeout_ms > 0) {
        // With a timeout the rounds may use up their own limits one after another, so the job's
        // limit has to cover the sum of them and the same two minutes.
        EXPECT_GE(static_cast<double>(time.limit.count()), rounds_ms + 120000.0);
    }
}

// The rows cover a given loop and one found in the job, before and after the trial, with and
// without a timeout. The two short loops, 300 and 1000, expect no trial, so their latency stays 0
// and the assumed one is used throughout.
INSTANTIATE_TEST_SUITE_P(
    Table, JobTimeTest,
    testing::Values(
        // matrix --cores 13,14 --repeats 1 --loop 1000000000 --timeout 1000: once ended at 120 s.
        JobTimeCase{"GivenLongLoopWithTimeoutBeforeTheTrial", 2, 1, 1000000000, 1, false, 1000000, 0.0, true},
        JobTimeCase{"GivenLongLoopWithTimeoutAfterTheTrial", 2, 1, 1000000000, 1, false, 1000000, 0.2, true},
        JobTimeCase{"GivenLongLoopBeforeTheTrial", 4, 3, 100000000, 2, false, 0, 0.0, true},
        JobTimeCase{"GivenLongLoopAfterTheTrial", 4, 3, 100000000, 2, false, 0, 0.3, true},
        JobTimeCase{"GivenLongLoopSequential", 4, 5, 10000000, 1, true, 0, 0.3, true},
        JobTimeCase{"GivenShortLoop", 8, 3, 300, 1, false, 0, 0.0, false},
        JobTimeCase{"GivenShortLoopLongTimeout", 3, 15, 1000, 1, false, 600000, 0.0, false},
        JobTimeCase{"AutoLoopBeforeTheTrial", 15, 15, 0, 7, false, 0, 0.0, true},
        JobTimeCase{"AutoLoopAfterTheTrial", 15, 15, 0, 7, false, 0, 0.2, true},
        JobTimeCase{"AutoLoopWithTimeout", 6, 3, 0, 3, false, 30000, 0.2, true}),
    [](const auto &info) { return info.param.name; });

// The program's lines, as the tool reads them.
TEST(JobLine, ReadsWhatTheProgramWrites)
{
    // The fields are separated by tabs and read by position, so a changed order in the program has
    // to be made in the parser too. Distinct numbers in this line make a swap of two fields show.
    const sweep::JobLine window = sweep::parse_job_line("window\t2\t5\t1\t3\t1000\t0.512345");
    EXPECT_EQ(window.kind, sweep::JobLine::Kind::window);
    EXPECT_EQ(window.pass, 2);
    EXPECT_EQ(window.round, 5);
    EXPECT_EQ(window.a, 1);
    EXPECT_EQ(window.b, 3);
    EXPECT_EQ(window.loop, 1000);
    EXPECT_DOUBLE_EQ(window.latency_us, 0.512345);
    // The addresses are one field, split at commas. The second is IPv6, whose colons must not
    // split it.
    const sweep::JobLine start = sweep::parse_job_line("start\t4\tnode4\t7\t10.0.0.4,fe80::1");
    EXPECT_EQ(start.kind, sweep::JobLine::Kind::start);
    EXPECT_EQ(start.rank, 4);
    EXPECT_EQ(start.landing.host, "node4");
    EXPECT_EQ(start.landing.cores, "7");
    EXPECT_EQ(start.landing.addresses, (std::vector<std::string>{"10.0.0.4", "fe80::1"}));
    // Minus one is a legal value in a hung line and must come back as it is, while a window line
    // with a latency of -1 is refused below.
    EXPECT_EQ(sweep::parse_job_line("hung\t1\t2\t3\t-1\t-1\t2000").a, -1);
    sweep::RoundTripTails tails{1000, {0.5, 0.6, 0.7, 9.5, 20.25, 21.0}};
    // The line is written by `window_line` and read back, so the writer and the parser are held to
    // one format for the tails. The earlier window line has no tails and must leave them unset,
    // not zero.
    const sweep::JobLine timed = sweep::parse_job_line(sweep::window_line(1, 2, 0, 1, 1000, 0.55, tails));
    EXPECT_EQ(timed.kind, sweep::JobLine::Kind::window);
    EXPECT_EQ(timed.tails, tails);
    EXPECT_FALSE(window.tails);
    // A line that does not fit gives the kind `other` and no exception, as a program's output may
    // hold foreign lines. A window whose tails are malformed is refused whole, not read as a
    // window without tails. The other rows have a latency that is nan, negative or absent, a label
    // before the word, a rank that is no number, or nothing at all.
    for (const char *bad :
         {"window\t1\t1\t0\t1\t1000\t0.5\ttails 10 1 2 3", "window\t1\t1\t0\t1\t1000\tnan",
          "window\t1\t1\t0\t1\t1000\t-1", "window\t1\t1\t0\t1\t1000", "[1] window", "start\tx\th\t1", ""}) {
        EXPECT_EQ(sweep::parse_job_line(bad).kind, sweep::JobLine::Kind::other) << bad;
    }
}

// `words` are the launcher's options for the placement, and `rankfile` is the text of the file
// they refer to, empty where the launcher needs none.
struct JobPlacementCase {
    std::string name;
    sweep::LauncherFamily family;
    sweep::NodeKind kind;
    std::vector<std::string> words;
    std::string rankfile;
};

class JobPlacement : public testing::TestWithParam<JobPlacementCase> {};

// The words that put rank i of one job on node i, for each family and kind.
TEST_P(JobPlacement, PutsEachRankOnItsNode)
{
    const JobPlacementCase &c = GetParam();
    // The cores are out of numerical order on purpose: rank 0 belongs on core 3 and rank 1 on core
    // 1, so a placement that sorted them would fail.
    const std::vector<std::string> nodes = c.kind == sweep::NodeKind::core ? std::vector<std::string>{"3", "1", "7"}
                                                                           : std::vector<std::string>{"n1", "n2", "n3"};
    // The path is passed in every row, but just the Open MPI core placement uses it; there the
    // words name the path and the file's text comes back beside them.
    const auto placement = sweep::place_job(c.family, c.kind, nodes, "/tmp/rf");
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->words, c.words);
    EXPECT_EQ(placement->rankfile, c.rankfile);
}

// Open MPI gets its cores from a rankfile with one line a rank, and the MCA parameter has the
// slots read as physical CPU numbers. The host rows bind nothing to a core; they place one rank on
// each host, in the order of the list.
INSTANTIATE_TEST_SUITE_P(
    Table, JobPlacement,
    testing::Values(JobPlacementCase{"HydraCores",
                                     sweep::LauncherFamily::hydra,
                                     sweep::NodeKind::core,
                                     {"-n", "3", "-bind-to", "user:3,1,7"},
                                     ""},
                    JobPlacementCase{"HydraHosts",
                                     sweep::LauncherFamily::hydra,
                                     sweep::NodeKind::host,
                                     {"-n", "3", "-ppn", "1", "-hosts", "n1,n2,n3"},
                                     ""},
                    JobPlacementCase{"OpenMpiCores",
                                     sweep::LauncherFamily::open_mpi,
                                     sweep::NodeKind::core,
                                     {"-n", "3", "--mca", "rmaps_rank_file_physical", "1", "--rankfile", "/tmp/rf"},
                                     "rank 0=localhost slot=3\nrank 1=localhost slot=1\nrank 2=localhost slot=7\n"},
                    JobPlacementCase{"OpenMpiHosts",
                                     sweep::LauncherFamily::open_mpi,
                                     sweep::NodeKind::host,
                                     {"-n", "3", "--host", "n1:1,n2:1,n3:1", "--map-by", "node"},
                                     ""},
                    JobPlacementCase{"SlurmCores",
                                     sweep::LauncherFamily::slurm,
                                     sweep::NodeKind::core,
                                     {"-N", "1", "-n", "3", "--cpu-bind=map_cpu:3,1,7"},
                                     ""},
                    JobPlacementCase{"SlurmHosts",
                                     sweep::LauncherFamily::slurm,
                                     sweep::NodeKind::host,
                                     {"-N", "3", "-n", "3", "--ntasks-per-node=1", "--nodelist=n1,n2,n3"},
                                     ""}),
    [](const auto &info) { return info.param.name; });

TEST(JobPlacement, AnUnknownLauncherCannotPlaceAJob)
{
    // No placement comes back, not an empty one, so a caller cannot start a job whose ranks would
    // land just anywhere.
    EXPECT_FALSE(sweep::place_job(sweep::LauncherFamily::unknown, sweep::NodeKind::core, {"0", "1"}, "").has_value());
}

// --- The engine under the real launcher ---

// The sends the trace logged: by (rank, peer).
std::map<std::pair<int, int>, long long> read_pair_log(const std::filesystem::path &path)
{
    std::map<std::pair<int, int>, long long> sends;
    std::ifstream in(path);
    // The log holds three numbers an entry: rank, peer, count. Entries for the same two ranks are
    // added up. A log that cannot be opened ends the loop at once and gives an empty map.
    for (int rank = 0, peer = 0; in >> rank >> peer;) {
        long long count = 0;
        in >> count;
        sends[{rank, peer}] += count;
    }
    return sends;
}

// Windows in a matrix CSV, by pair "a-b".
std::map<std::string, int> windows_in(const std::filesystem::path &csv)
{
    std::map<std::string, int> windows;
    const auto lines = lines_of(read_file(csv));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string a, b;
        std::getline(fields, a, ',');
        std::getline(fields, b, ',');
        // The key keeps the order of the two columns and joins them with a dash. Tests that take
        // the key apart split it at the first dash, which works because the nodes here are core
        // numbers.
        ++windows[a + "-" + b];
    }
    return windows;
}

std::vector<std::string> job_matrix_args(const std::vector<std::string> &cores, const std::vector<std::string> &more)
{
    std::string list;
    for (const std::string &core : cores) {
        list += (list.empty() ? "" : ",") + core;
    }
    // The job program is the traced build, so the environment of a test can ask it to log its
    // sends, to hang or to stop. `more` comes last, after the engine and the cores.
    std::vector<std::string> args{"matrix", "--cores", list, "--engine", "job", "--job-program", TRACED_MATRIX};
    args.insert(args.end(), more.begin(), more.end());
    return under_built_launcher(args);
}

class JobEngineRanks : public testing::TestWithParam<std::size_t> {};

// Every pair measured in exactly --repeats windows of skip + loop round trips each way, and nothing else sent
// between the ranks; the tool's files say the same and name the engine.
TEST_P(JobEngineRanks, MeasuresEveryPairItsWindows)
{
    // The rank count is also the number of cores, as one rank runs on each.
    const std::size_t ranks = GetParam();
    const std::vector<std::string> cores = first_usable_cores(ranks);
    if (cores.size() < ranks) {
        GTEST_SKIP() << "needs " << ranks << " cores, this process may run on " << cores.size();
    }
    const ScratchDir dir("job-engine-" + std::to_string(ranks));
    const auto log = dir / "pairs.log";
    const Finished done =
        run_tool(job_matrix_args(cores, {"--repeats", "3", "--loop", "300", "--csv", (dir / "m.csv").string(), "--json",
                                         (dir / "m.json").string()}),
                 {"LATENCY_PAIR_LOG=" + log.string()}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    const auto sends = read_pair_log(log);
    for (std::size_t r = 0; r < ranks; ++r) {
        for (std::size_t p = 0; p < ranks; ++p) {
            const auto found = sends.find({static_cast<int>(r), static_cast<int>(p)});
            const long long count = found == sends.end() ? 0 : found->second;
            // Three windows of 300 counted and 10 skipped round trips make 930 sends from each
            // rank to each other one; 10 is the skip when --skip is not given. Both directions
            // have the same count because a round trip is one send each way. A single extra
            // message between two ranks would break the equality, and a rank has none to itself.
            EXPECT_EQ(count, r == p ? 0 : 3 * (300 + 10)) << "rank " << r << " to rank " << p;
        }
    }
    const auto windows = windows_in(dir / "m.csv");
    // Each pair is listed once, in one direction: 2 ranks give 1 pair, 3 give 3 and 8 give 28.
    EXPECT_EQ(windows.size(), ranks * (ranks - 1) / 2);
    for (const auto &[pair, count] : windows) {
        EXPECT_EQ(count, 3) << pair;
    }
    const std::string json = read_file(dir / "m.json");
    EXPECT_NE(json.find("\"engine\": \"job\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Real, JobEngineRanks, testing::Values(2u, 3u, 8u),
                         [](const auto &info) { return std::to_string(info.param) + "Ranks"; });

// A given loop whose window is much longer than --timeout, the rounds' least limit: the job measures its round
// trip first, its rounds get the time their windows take, and the matrix completes (it was ended as hung, the
// round's limit taken to be --timeout alone).
TEST(JobEngine, AGivenLongLoopHasTheTimeItsWindowsTake)
{
    const std::vector<std::string> cores = first_usable_cores(2);
    if (cores.size() < 2) {
        GTEST_SKIP() << "needs 2 cores";
    }
    const ScratchDir dir("job-engine-long-loop");
    // At 0.2 us one way, 3000000 round trips take 1.2 s, well past the 0.5 s of --timeout. The
    // round's limit therefore has to grow with the loop for this job to complete.
    const Finished done = run_tool(job_matrix_args(cores, {"--repeats", "1", "--loop", "3000000", "--timeout", "0.5",
                                                           "--csv", (dir / "m.csv").string()}),
                                   {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    // The message shows that the limit came from a measured round trip, not from a window that
    // happened to be fast enough.
    EXPECT_NE(done.stderr_text.find("the job's trial measured"), std::string::npos) << done.stderr_text;
    const auto rows = lines_of(read_file(dir / "m.csv"));
    // The header and one row: two cores and one repeat make one window. The loop must appear in it
    // as given, not shortened to fit the timeout.
    ASSERT_EQ(rows.size(), 2u) << read_file(dir / "m.csv");
    EXPECT_NE(rows[1].find(",3000000,"), std::string::npos) << rows[1];
}

// Ranks that land elsewhere than asked (the program started under taskset on the first core): refused before
// anything is measured, naming where they ran.
TEST(JobEngine, RefusesAWrongPlacement)
{
    const std::vector<std::string> cores = first_usable_cores(3);
    if (cores.size() < 3) {
        GTEST_SKIP() << "needs 3 cores";
    }
    const ScratchDir dir("job-engine-misplaced");
    // The wrapper stands between the launcher and the program and resets the binding the launcher
    // made, so all three ranks end up on the first core. The closing brace of the scope below
    // closes the script before it is run; Linux refuses to execute a file that is still open for
    // writing.
    const auto wrapper = dir / "on-first-core.sh";
    {
        std::ofstream script(wrapper);
        script << "#!/bin/sh\nexec taskset -c " << cores[0] << " " << TRACED_MATRIX << " \"$@\"\n";
    }
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    // The arguments are written out here because `job_matrix_args` would name the traced program
    // itself, not the wrapper.
    std::vector<std::string> args{"matrix",
                                  "--cores",
                                  cores[0] + "," + cores[1] + "," + cores[2],
                                  "--engine",
                                  "job",
                                  "--job-program",
                                  wrapper.string(),
                                  "--loop",
                                  "300",
                                  "--csv",
                                  (dir / "m.csv").string()};
    const Finished done =
        run_tool(under_built_launcher(args), {"LATENCY_PAIR_LOG=" + (dir / "pairs.log").string()}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 1) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find("did not land where asked, nothing measured"), std::string::npos)
        << done.stderr_text;
    // Rank 0 was asked onto the first core and is on it, so rank 1 is the first one out of place.
    EXPECT_NE(done.stderr_text.find("rank 1 ran on core " + cores[0] + ", not on core " + cores[1]), std::string::npos)
        << done.stderr_text;
    EXPECT_TRUE(windows_in(dir / "m.csv").empty());
    // The trace is a second witness besides the empty CSV: the ranks must not have sent each other
    // anything before the refusal.
    for (const auto &[ranks, count] : read_pair_log(dir / "pairs.log")) {
        EXPECT_EQ(count, 0) << "rank " << ranks.first << " sent to " << ranks.second;
    }
}

// A rank that hangs in a send: the job is ended within the round's bound, the pair named, every window before it
// kept; --resume then measures exactly what is missing.
TEST(JobEngine, AHungRankEndsTheJobAndResumeCompletesIt)
{
    const std::vector<std::string> cores = first_usable_cores(4);
    if (cores.size() < 4) {
        GTEST_SKIP() << "needs 4 cores";
    }
    const ScratchDir dir("job-engine-hung");
    const std::string csv = (dir / "m.csv").string();
    const auto started = std::chrono::steady_clock::now();
    // Rank 1 sends 310 a window it is in; its 1500th send is in its fifth window.
    const Finished hung =
        run_tool(job_matrix_args(cores, {"--repeats", "3", "--loop", "300", "--timeout", "1", "--csv", csv}),
                 {"LATENCY_HANG_RANK=1", "LATENCY_HANG_AT_SEND=1500"}, matrix_time_limit);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(hung.exit_code, 1) << hung.stderr_text;
    EXPECT_LT(took, std::chrono::seconds(60)) << "the hung job was not ended within its bound";
    EXPECT_NE(hung.stderr_text.find("did not finish pass"), std::string::npos) << hung.stderr_text;
    // The hung rank's core has to be the first of the two the message names.
    EXPECT_NE(hung.stderr_text.find("cores " + cores[1] + " and"), std::string::npos) << hung.stderr_text;
    int before = 0;
    for (const auto &[pair, count] : windows_in(csv)) {
        before += count;
    }
    // Rank 1 finished four windows before it hung, so at least those are in the file. All 18, 6
    // pairs by 3 repeats, would mean that nothing hung.
    EXPECT_GE(before, 4);
    EXPECT_LT(before, 18);

    const auto log = dir / "pairs.log";
    // The resumed run reads the CSV and adds to the same file, so the counts below cover both
    // runs. The trace log is asked for in this run alone and holds none of the first run's sends.
    const Finished resumed = run_tool(job_matrix_args(cores, {"--repeats", "3", "--loop", "300", "--resume", csv}),
                                      {"LATENCY_PAIR_LOG=" + log.string()}, matrix_time_limit);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    const auto windows = windows_in(csv);
    EXPECT_EQ(windows.size(), 6u);
    for (const auto &[pair, count] : windows) {
        EXPECT_EQ(count, 3) << pair;
    }
    long long sent = 0;
    for (const auto &[ranks, count] : read_pair_log(log)) {
        sent += count;
    }
    // A window is 310 sends from each of its two ranks. If 8 windows were kept, 10 are missing and
    // the sum must be 2 * 10 * 310 = 6200; repeating a kept window would add 620.
    EXPECT_EQ(sent, 2LL * (18 - before) * 310) << "the resumed job measured more or less than was missing";
}

// A rank that goes silent at a round's end (stopped, as a node that is lost): the job is ended within the round's
// bound and that rank's core is named, not the pair that measured in that round; --resume with --exclude measures
// every pair without it.
TEST(JobEngine, ARankLostAtARoundsEndIsNamedAndResumeExcludesIt)
{
    const std::vector<std::string> cores = first_usable_cores(4);
    if (cores.size() < 4) {
        GTEST_SKIP() << "needs 4 cores";
    }
    const ScratchDir dir("job-engine-lost");
    const std::string csv = (dir / "m.csv").string();
    const auto started = std::chrono::steady_clock::now();
    // Rank 3 stops at the end of the fourth round of the first pass (six rounds of one pair).
    const Finished lost =
        run_tool(job_matrix_args(cores, {"--repeats", "3", "--loop", "300", "--timeout", "1", "--csv", csv}),
                 {"LATENCY_STOP_RANK=3", "LATENCY_STOP_AT_IBARRIER=4"}, matrix_time_limit);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(lost.exit_code, 1) << lost.stderr_text;
    EXPECT_LT(took, std::chrono::seconds(60)) << "the job was not ended within its bound";
    EXPECT_NE(lost.stderr_text.find("core " + cores[3] + " did not finish pass 1 round 4"), std::string::npos)
        << lost.stderr_text;
    EXPECT_NE(lost.stderr_text.find("core " + cores[3] + " said nothing when the time was up"), std::string::npos)
        << lost.stderr_text;
    // The pair of round 4 did its work, so blaming it would send the user to the wrong cores, and
    // --exclude would then leave out a good one.
    EXPECT_FALSE(std::regex_search(lost.stderr_text, std::regex("cores [0-9]+ and [0-9]+ did not finish")))
        << "a pair was named for the lost rank\n"
        << lost.stderr_text;
    int before = 0;
    for (const auto &[pair, count] : windows_in(csv)) {
        before += count;
    }
    // One pair a round, so four rounds are four windows. The fourth counts too: it was measured
    // before the rank stopped.
    EXPECT_EQ(before, 4) << "the windows of the first four rounds are kept";

    // Without the lost core three cores remain, and their three pairs are brought up to 3 windows
    // each.
    const Finished resumed =
        run_tool(job_matrix_args(cores, {"--repeats", "3", "--loop", "300", "--resume", csv, "--exclude", cores[3]}),
                 {}, matrix_time_limit);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    int with_lost = 0;
    for (const auto &[pair, count] : windows_in(csv)) {
        const std::string a = pair.substr(0, pair.find('-')), b = pair.substr(pair.find('-') + 1);
        if (a != cores[3] && b != cores[3]) {
            EXPECT_EQ(count, 3) << pair;
        } else {
            // Rows of the lost core from the first run stay in the file and are summed apart, as
            // they need not reach the full count.
            with_lost += count;
        }
    }
    // The first run kept four windows in all, so a fifth with this core could come just from the
    // resumed run.
    EXPECT_LE(with_lost, 4) << "a pair of the excluded core was measured";
}

// Ctrl-C in the middle: the job is ended, the windows so far are in the file, and --resume completes it.
TEST(JobEngine, AnInterruptedJobKeepsItsWindows)
{
    const std::vector<std::string> cores = first_usable_cores(4);
    if (cores.size() < 4) {
        GTEST_SKIP() << "needs 4 cores";
    }
    const ScratchDir dir("job-engine-interrupted");
    const std::string csv = (dir / "m.csv").string();
    // The tool is started as a child of the test and not through `run_tool`, which returns when
    // the tool has ended; the signal has to be sent while it runs.
    std::vector<std::string> argv{LATENCY_SWEEP_BINARY};
    // Six pairs by 40 repeats are 240 windows of about 20 ms, close to 5 s of measuring one pair
    // at a time. That leaves time to see the first rows and interrupt well before the end.
    for (const std::string &arg : job_matrix_args(cores, {"--repeats", "40", "--window-ms", "20", "--csv", csv})) {
        argv.push_back(arg);
    }
    Child child(Command{.argv = argv, .time_limit = matrix_time_limit});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Six lines are the header and five windows. The wait relies on rows reaching the file while
    // the job still runs, and the deadline ends it if none come.
    while (lines_of(read_file(csv)).size() < 6 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.signal(SIGINT);
    const Finished stopped = child.wait();
    // 128 + 2, the shell's convention for a process ended by SIGINT.
    EXPECT_EQ(stopped.exit_code, 130) << stopped.stderr_text;
    int kept = 0;
    for (const auto &[pair, count] : windows_in(csv)) {
        kept += count;
    }
    // The five windows seen before the signal must still be there. Fewer than 240 shows that the
    // job was really cut short and not just finished before the signal came.
    EXPECT_GE(kept, 5);
    EXPECT_LT(kept, 240);
    const Finished resumed =
        run_tool(job_matrix_args(cores, {"--repeats", "40", "--resume", csv}), {}, matrix_time_limit);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    for (const auto &[pair, count] : windows_in(csv)) {
        EXPECT_EQ(count, 40) << pair;
    }
}

// A node left out: its pairs are not measured, the others are, and that is no failure.
TEST(JobEngine, LeavesAnExcludedNodeOut)
{
    const std::vector<std::string> cores = first_usable_cores(4);
    if (cores.size() < 4) {
        GTEST_SKIP() << "needs 4 cores";
    }
    const ScratchDir dir("job-engine-exclude");
    // The core left out is the third of four, so the one after it moves up a place among the
    // ranks. The rows must still carry the right core names.
    const Finished done = run_tool(job_matrix_args(cores, {"--repeats", "2", "--loop", "300", "--exclude", cores[2],
                                                           "--csv", (dir / "m.csv").string()}),
                                   {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    const auto windows = windows_in(dir / "m.csv");
    // Three cores remain, hence three pairs. Exit status 0 above says that leaving a node out on
    // request is a complete matrix.
    EXPECT_EQ(windows.size(), 3u);
    for (const auto &[pair, count] : windows) {
        const std::string a = pair.substr(0, pair.find('-')), b = pair.substr(pair.find('-') + 1);
        EXPECT_NE(a, cores[2]) << pair;
        EXPECT_NE(b, cores[2]) << pair;
        EXPECT_EQ(count, 2) << pair;
    }
}

// What a fake job program reports. The tabs and newlines in `windows` are written as backslash
// escapes, since the text goes into a shell printf format that expands them.
struct ShortJob {
    std::string name;
    std::string windows;  // the lines of windows rank 0 writes before "done"
    std::string says;
};

class JobEngineShortJob : public testing::TestWithParam<ShortJob> {};

// A job program that says "done" with windows missing (its start lines right, then few windows or none): the
// matrix failed, the missing windows counted in the message, the windows it did measure kept.
TEST_P(JobEngineShortJob, IsAFailureNamingTheMissingWindows)
{
    const ShortJob &c = GetParam();
    const std::vector<std::string> cores = first_usable_cores(3);
    if (cores.size() < 3) {
        GTEST_SKIP() << "needs 3 cores";
    }
    const ScratchDir dir("job-engine-short");
    const auto program = dir / "short-job.sh";
    {
        std::ofstream script(program);
        // The script makes no MPI call. It takes its rank from the variable that Hydra or Open MPI
        // sets, and reads the CPUs it was bound to from /proc, so its start line is true and
        // passes the placement check. Rank 0 alone then prints the windows and "done", which
        // leaves the missing windows as the one thing wrong.
        script << "#!/bin/sh\nrank=${PMI_RANK:-$OMPI_COMM_WORLD_RANK}\n"
                  "cores=$(awk '/Cpus_allowed_list/ { print $2 }' /proc/self/status)\n"
                  "printf 'start\\t%s\\t%s\\t%s\\t127.0.0.1\\n' \"$rank\" \"$(hostname)\" \"$cores\"\n"
                  "if [ \"$rank\" = 0 ]; then printf '"
               << c.windows << "done\\n'; fi\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string json = (dir / "m.json").string(), csv = (dir / "m.csv").string();
    // Three cores and two repeats make the 6 windows that the messages count. The loop of 100 is
    // the same as in the window line of the table.
    std::vector<std::string> args{"matrix",
                                  "--cores",
                                  cores[0] + "," + cores[1] + "," + cores[2],
                                  "--engine",
                                  "job",
                                  "--job-program",
                                  program.string(),
                                  "--repeats",
                                  "2",
                                  "--loop",
                                  "100",
                                  "--csv",
                                  csv,
                                  "--json",
                                  json};
    const Finished done = run_tool(under_built_launcher(args), {}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 1) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find(c.says), std::string::npos) << done.stderr_text;
    // The JSON file is written for a failed matrix too, and says so, so a reader of the file need
    // not know the exit status.
    EXPECT_NE(read_file(json).find("\"status\": \"failed\""), std::string::npos) << read_file(json);
    int kept = 0;
    for (const auto &[pair, count] : windows_in(csv)) {
        kept += count;
    }
    // The row without windows keeps nothing; the other keeps the one it reported, failure or not.
    EXPECT_EQ(kept, c.windows.empty() ? 0 : 1);
}

// In the second row one of 6 windows arrives, so 5 are missing. Its line is pass 1, round 1,
// indexes 0 and 1, loop 100 and a latency of 1.5 us.
INSTANTIATE_TEST_SUITE_P(Table, JobEngineShortJob,
                         testing::Values(ShortJob{"NothingMeasured", "",
                                                  "(0 of 6 windows measured): it said it was done with 6 windows "
                                                  "missing"},
                                         ShortJob{
                                             "OneWindow", "window\\t1\\t1\\t0\\t1\\t100\\t1.500000\\n",
                                             "(1 of 6 windows measured): it said it was done with 5 windows missing"}),
                         [](const auto &info) { return info.param.name; });

// A command line that the tool must turn down by itself, before any launcher is started.
struct Refusal {
    std::string name;
    std::vector<std::string> args;
    std::string says;
};

class JobEngineRefusal : public testing::TestWithParam<Refusal> {};

// Refused with a message and exit status 2, nothing launched (the stand-in launcher logs every start).
TEST_P(JobEngineRefusal, RefusesBeforeLaunching)
{
    const Refusal &c = GetParam();
    const ScratchDir dir("job-engine-refusal");
    std::vector<std::string> args = c.args;
    const Finished done = run_tool(args, {"STAND_IN_PIDFILE=" + (dir / "pid").string()}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 2) << done.stderr_text;
    EXPECT_NE(done.stderr_text.find(c.says), std::string::npos) << done.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "pid.calls"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, JobEngineRefusal,
    testing::Values(
        Refusal{"UnknownLauncher",
                {"matrix", "--cores", "0,1", "--engine", "job", "--", STAND_IN_LAUNCHER, "flip"},
                "--engine job with"},
        Refusal{"BenchmarkBinary",
                {"matrix", "--cores", "0,1", "--engine", "job", "--latency", LATENCY_BINARY},
                "only --engine runs measures"},
        Refusal{"FewerThanTwoLeft", {"matrix", "--cores", "0,1", "--exclude", "1"}, "at least two cores besides"},
        Refusal{"ExcludedNotInMatrix", {"matrix", "--cores", "0,1", "--exclude", "5"}, "--exclude 5: not one of"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
