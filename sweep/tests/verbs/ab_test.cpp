// `ab` through the real binary: the real benchmark under the real launcher with bench/'s send-delay layer preloaded
// into the new side's ranks (a delay far above this machine's flips, so that the verdict cannot depend on them), the
// stand-in launcher where the figures must be exact, the picture of the files it wrote, and the bad inputs.
#include "files/ab_record.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "launch/affinity.hpp"
#include "process/process.hpp"
#include "runner/schedule.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using sweep::test::read_file;
using sweep::test::run_tool;

constexpr double delay_us = 200.0;

// The new side with the layer: every MPI_Send first spins for `delay_us`, so each one-way trip takes that longer.
TEST(AbTest, FindsTheSendDelayAtEverySizeAndDrawsIt)
{
    const sweep::test::ScratchDir dir("ab-delay");
    const std::string json = (dir / "ab.json").string();
    const std::string csv = (dir / "ab.csv").string();
    const std::string markdown = (dir / "ab.md").string();
    // Bound by pairs alone (no time budget: a loaded machine's slow launches would end the sizes sooner), at most
    // 21, so that the first look at 9 may spend 0.92% of the error and decides.
    const sweep::test::Finished result =
        run_tool({"ab",
                  "--sizes",
                  "0,8,1K",
                  "--window-ms",
                  "5",
                  "--max-repeats",
                  "21",
                  "--time-budget",
                  "0",
                  "--base-latency",
                  sweep::test::benchmark,
                  "--new-latency",
                  sweep::test::benchmark,
                  "--new-env",
                  std::string("LD_PRELOAD=") + SEND_DELAY_LAYER,
                  "--new-env",
                  fmt::format("SEND_DELAY_US={}", delay_us),
                  "--json",
                  json,
                  "--csv",
                  csv,
                  "--markdown",
                  markdown},
                 std::chrono::seconds(300));  // 20 s here alone; a loaded machine has taken 120 s
    ASSERT_EQ(result.exit_code, 1) << result.stdout_text << result.stderr_text;

    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["verb"], "ab");
    EXPECT_EQ(document["status"], "complete");
    ASSERT_EQ(document["sizes"].size(), 3u);
    for (const nlohmann::json &size : document["sizes"]) {
        const nlohmann::json &c = size["comparison"];
        EXPECT_EQ(c["verdict"], "REGRESSED") << size.dump();
        EXPECT_EQ(c["pairs"], 9);  // decided at the first look
        // The interval of the difference holds the delay: every one-way trip of the new side spins for it, so the
        // pairs cannot show much less. They can show more: a rank kept off its core while it spins or waits (other
        // jobs on a shared machine) stretches its run, by up to several times the delay under a heavy load; the
        // upper bound only catches a delay counted many times over.
        EXPECT_GE(c["difference_low_us"].get<double>(), 0.5 * delay_us) << size.dump();
        EXPECT_GE(c["difference_high_us"].get<double>(), 0.9 * delay_us) << size.dump();
        EXPECT_LE(c["difference_low_us"].get<double>(), 10.0 * delay_us) << size.dump();
        EXPECT_EQ(size["runs"].size(), 18u);
    }
    EXPECT_NE(result.stdout_text.find("0 same, 0 unclear, 3 REGRESSED, 0 improved of 3 sizes"), std::string::npos)
        << result.stdout_text;
    // The message names every file written.
    for (const std::string &file : {csv, json, markdown}) {
        EXPECT_NE(result.stderr_text.find(file), std::string::npos) << file << "\n" << result.stderr_text;
    }
    // Each side's MPI library, as its ranks load it, and its variables among the transport variables.
    EXPECT_FALSE(document["new"]["mpi_library"].get<std::string>().empty()) << document["new"].dump();
    EXPECT_EQ(document["new"]["transport_variables"]["SEND_DELAY_US"], fmt::format("{}", delay_us));
    EXPECT_FALSE(document["base"]["transport_variables"].contains("SEND_DELAY_US"));
    const std::string markdown_text = read_file(markdown);
    EXPECT_NE(markdown_text.find("| 1 KiB |"), std::string::npos) << markdown_text;
    EXPECT_NE(markdown_text.find("REGRESSED |"), std::string::npos) << markdown_text;

    // The CSV: every run, each pass once per side, one first and one second in each pair.
    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), 54u);
    std::map<std::string, int> positions;  // "size pass" -> sum of the positions of its runs
    for (const auto &row : table.rows) {
        positions[row[table.column("size_bytes")] + " " + row[table.column("pass")]] +=
            std::stoi(row[table.column("position")]);
        EXPECT_FALSE(row[table.column("latency_us")].empty());
        EXPECT_FALSE(row[table.column("started_utc")].empty());
    }
    EXPECT_EQ(positions.size(), 27u);
    for (const auto &[pair, sum] : positions) {
        EXPECT_EQ(sum, 3) << pair;
    }

    // Both files draw the same picture: the ratios with their band and the threshold lines.
    for (const std::string &input : {json, csv}) {
        const std::string picture = (dir / (std::filesystem::path(input).extension().string().substr(1) + ".svg"));
        const sweep::test::Finished plot = run_tool({"plot", input, "-o", picture});
        ASSERT_EQ(plot.exit_code, 0) << plot.stderr_text;
        const std::string svg = read_file(picture);
        EXPECT_NE(svg.find("<svg"), std::string::npos);
        EXPECT_NE(svg.find("threshold 0.95 and 1.05"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

// The stand-in launcher gives exact figures: 1 + size/1000 us, plus STAND_IN_EXTRA_US from its environment. A
// launcher of no known family carries a side's variables in its own environment.
struct StandInCase {
    std::string name;
    std::vector<std::string> sides;  // the variables of either side
    int pairs;
    int status;
    std::string verdict;
};

void PrintTo(const StandInCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbStandInTest : public testing::TestWithParam<StandInCase> {};

TEST_P(AbStandInTest, JudgesEverySize)
{
    const StandInCase &c = GetParam();
    const sweep::test::ScratchDir dir("ab-stand-in-" + c.name);
    const std::string json = (dir / "ab.json").string();
    std::vector<std::string> args = {"ab",
                                     "--sizes",
                                     "8,64K",
                                     "--repeats",
                                     std::to_string(c.pairs),
                                     "--max-repeats",
                                     std::to_string(c.pairs),
                                     "--base-latency",
                                     "/bin/true",
                                     "--new-latency",
                                     "/bin/true",
                                     "--json",
                                     json};
    args.insert(args.end(), c.sides.begin(), c.sides.end());
    for (const char *word : {"--", STAND_IN_LAUNCHER, "ok-env"}) {
        args.push_back(word);
    }
    const sweep::test::Finished result = run_tool(args);
    ASSERT_EQ(result.exit_code, c.status) << result.stdout_text << result.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"].size(), 2u);
    for (const nlohmann::json &size : document["sizes"]) {
        EXPECT_EQ(size["comparison"]["verdict"], c.verdict) << size.dump();
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbStandInTest,
    testing::Values(
        StandInCase{"SameOnBothSides", {}, 6, 0, "same"},
        StandInCase{"SlowerNewSide", {"--new-env", "STAND_IN_EXTRA_US=5"}, 6, 1, "REGRESSED"},
        StandInCase{"FasterBaseSide", {"--base-env", "STAND_IN_EXTRA_US=5"}, 6, 0, "improved"},
        // Fewer pairs than a 95% interval needs: figures, but no verdict.
        StandInCase{"TooFewPairs", {"--new-env", "STAND_IN_EXTRA_US=5"}, 3, 0, "unclear"},
        StandInCase{"TooFewPairsFailUnclear", {"--new-env", "STAND_IN_EXTRA_US=5", "--fail-unclear"}, 3, 4, "unclear"}),
    [](const auto &info) { return info.param.name; });

// A noise the stand-in controls: one run three times as slow. It is a stray of its size's runs, and its pair is
// left out; the first look (9 of at most 30 pairs: 0.45% of the error) can decide on the 9 pairs of the other
// size ([min, max] misses 0.39%) but not on this size's 8 (0.78%), so ab measures 3 more pairs of that size alone,
// and the second look decides on its 11: same after 12 pairs, while the other size was done after 9.
TEST(AbSequential, AnUnclearSizeIsDecidedAfterMorePairs)
{
    const sweep::test::ScratchDir dir("ab-sequential");
    const std::string json = (dir / "ab.json").string();
    const std::string csv = (dir / "ab.csv").string();
    const std::string calls = (dir / "stand-in").string();
    // --loop 100: no calibration runs, so the calls are the pairs' runs in order; call 3 is the first run of the
    // first pass's second size (64 KiB).
    const sweep::test::Finished result = run_tool({"ab",
                                                   "--sizes",
                                                   "8,64K",
                                                   "--loop",
                                                   "100",
                                                   "--max-repeats",
                                                   "30",
                                                   "--time-budget",
                                                   "0",
                                                   "--base-latency",
                                                   "/bin/true",
                                                   "--new-latency",
                                                   "/bin/true",
                                                   "--json",
                                                   json,
                                                   "--csv",
                                                   csv,
                                                   "--",
                                                   STAND_IN_LAUNCHER,
                                                   "slow-call",
                                                   "3"},
                                                  {"STAND_IN_PIDFILE=" + calls});
    ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"].size(), 2u);
    std::map<std::int64_t, nlohmann::json> sizes;
    for (const nlohmann::json &size : document["sizes"]) {
        sizes[size["size_bytes"].get<std::int64_t>()] = size;
        EXPECT_TRUE(size["complete"].get<bool>());
        EXPECT_EQ(size["comparison"]["verdict"], "same") << size.dump();
    }
    EXPECT_EQ(sizes[8]["comparison"]["pairs"], 9);
    EXPECT_EQ(sizes[65536]["comparison"]["pairs"], 12);
    EXPECT_EQ(sizes[65536]["runs"].size(), 24u);
    EXPECT_EQ(sweep::read_csv(csv).rows.size(), 2u * (9 + 12));
    EXPECT_NE(result.stdout_text.find("2 same, 0 unclear, 0 REGRESSED, 0 improved of 2 sizes"), std::string::npos)
        << result.stdout_text;
    std::filesystem::remove_all(dir);
}

// Under the stand-in's `flip` each pair's ratio is 3 or 1/3 by the coin that orders it, for ever unclear in truth;
// now and then the coins fall one way often enough for a verdict (REGRESSED or improved, within the 5% a size the
// rule allows). Such an ab, whose noise the test means to leave unclear, is measured once more with fresh coins
// (`json` and the stand-in's count removed): two in a row come well under once in 400.
sweep::test::Finished flip_ab_left_unclear(const std::vector<std::string> &args, const std::vector<std::string> &env,
                                           const std::string &json, const std::string &calls)
{
    sweep::test::Finished result;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result = run_tool(args, env);
        bool decided = false;
        if (std::filesystem::exists(json)) {
            for (const nlohmann::json &size : sweep::read_json(json)["sizes"]) {
                decided = decided || size["comparison"]["verdict"] != "unclear";
            }
        }
        if (!decided) {
            break;
        }
        std::cout << "the coins fell one way often enough for a verdict; measured once more:\n" << result.stdout_text;
        std::filesystem::remove(json);
        std::filesystem::remove(calls + ".calls");
    }
    return result;
}

// Every other run three times as slow: each pair's ratio is 3 or 1/3 by the coin, for ever unclear; ab stops at
// --max-repeats, says so, and --fail-unclear gives it an exit status of its own.
TEST(AbSequential, ASizeThatStaysUnclearStopsAtTheBound)
{
    const sweep::test::ScratchDir dir("ab-bound");
    const std::string json = (dir / "ab.json").string();
    const sweep::test::Finished result =
        flip_ab_left_unclear({"ab",
                              "--sizes",
                              "8",
                              "--loop",
                              "100",
                              "--repeats",
                              "6",
                              "--max-repeats",
                              "12",
                              "--time-budget",
                              "0",
                              "--fail-unclear",
                              "--base-latency",
                              "/bin/true",
                              "--new-latency",
                              "/bin/true",
                              "--json",
                              json,
                              "--",
                              STAND_IN_LAUNCHER,
                              "flip"},
                             {"STAND_IN_PIDFILE=" + (dir / "stand-in").string()}, json, (dir / "stand-in").string());
    ASSERT_EQ(result.exit_code, 4) << result.stdout_text << result.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"].size(), 1u);
    const nlohmann::json &c = document["sizes"][0]["comparison"];
    EXPECT_EQ(c["verdict"], "unclear");
    EXPECT_EQ(c["pairs"], 12);
    EXPECT_NE(result.stdout_text.find("8 B: unclear: "), std::string::npos) << result.stdout_text;
    // The line that says why, with the machine's state.
    EXPECT_NE(result.stdout_text.find("1 of 1 size unclear: load "), std::string::npos) << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("the runs met levels at 1 of them (8 B); the base's own spread within a level"),
              std::string::npos)
        << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("after 12 pairs, the most --max-repeats allows"), std::string::npos)
        << result.stdout_text;
    std::filesystem::remove_all(dir);
}

// The same noise with a time budget of half a second: further passes while one fits, the pass after which none
// would fit the last, its look spending all the error left; the size ends unclear well before --max-repeats, and
// says what ended it. The JSON records the budget, and --resume takes it from there.
TEST(AbSequential, ASizeThatStaysUnclearStopsAtTheTimeBudget)
{
    const sweep::test::ScratchDir dir("ab-time-budget");
    const std::string json = (dir / "ab.json").string();
    const sweep::test::Finished result = flip_ab_left_unclear(
        {"ab", "--sizes", "8", "--loop", "100", "--time-budget", "0.5", "--base-latency", "/bin/true", "--new-latency",
         "/bin/true", "--json", json, "--", STAND_IN_LAUNCHER, "flip"},
        {"STAND_IN_PIDFILE=" + (dir / "stand-in").string()}, json, (dir / "stand-in").string());
    ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["options"]["time_budget_s"], 0.5);
    EXPECT_EQ(document["stopping_rule"]["spending"], "power-2");
    const nlohmann::json &c = document["sizes"][0]["comparison"];
    EXPECT_EQ(c["verdict"], "unclear");
    EXPECT_LT(c["pairs"].get<int>(), 60);
    EXPECT_GE(c["pairs"].get<int>(), 6);  // every size gets 6 pairs at least, --repeats only while they fit
    EXPECT_TRUE(document["sizes"][0]["complete"].get<bool>());
    EXPECT_NE(result.stdout_text.find("all that --time-budget 0.5 s allows"), std::string::npos) << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("what would help: "), std::string::npos) << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("a longer --time-budget"), std::string::npos) << result.stdout_text;
    std::filesystem::remove_all(dir);
}

// Bad input: exit status 2 and a message naming what is wrong, before anything runs.
struct BadInputCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbBadInputTest : public testing::TestWithParam<BadInputCase> {};

TEST_P(AbBadInputTest, ExitsTwo)
{
    const BadInputCase &c = GetParam();
    std::vector<std::string> args = {"ab", "--sizes", "8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const sweep::test::Finished result = run_tool(args, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 2) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text.find("verdict"), std::string::npos) << result.stdout_text;
}

const std::string latency = LATENCY_BINARY;

INSTANTIATE_TEST_SUITE_P(
    Table, AbBadInputTest,
    testing::Values(
        // The one-job engine measures latency-sizes, the kernel of the benchmark beside the tool, never a binary
        // given; nor can it run under a launcher that does not hand rank 0 its input.
        BadInputCase{"JobWithAGivenBinary",
                     {"--engine", "job", "--new-latency", latency},
                     "--base-latency and --new-latency name benchmark binaries, which only --engine runs measures"},
        BadInputCase{"JobUnderALauncherOfNoKnownFamily",
                     {"--engine", "job", "--", STAND_IN_LAUNCHER},
                     "--engine job with " STAND_IN_LAUNCHER ": each side's job takes its runs on the first rank's"},
        BadInputCase{"UnknownEngine", {"--engine", "launches"}, "--engine"},
        BadInputCase{"NoEqualsSign",
                     {"--base-latency", latency, "--new-latency", latency, "--new-env", "UCX_TLS"},
                     "'UCX_TLS' is not NAME=VALUE"},
        BadInputCase{"NameWithADash",
                     {"--base-latency", latency, "--new-latency", latency, "--base-env", "A-B=1"},
                     "'A-B=1' is not NAME=VALUE"},
        BadInputCase{"NotABinary",
                     {"--base-latency", latency, "--new-latency", "/nonexistent/latency"},
                     "'/nonexistent/latency' does not exist (see --new-latency)"},
        BadInputCase{"OneCoreTwice",
                     {"--base-latency", latency, "--new-latency", latency, "--new-cores", "3,3"},
                     "--new-cores takes two different CPUs"},
        BadInputCase{"BadThreshold",
                     {"--base-latency", latency, "--new-latency", latency, "--threshold", "abc"},
                     "--threshold"}),
    [](const auto &info) { return info.param.name; });

}  // namespace

namespace {

// Ctrl-C in the middle of an ab: every whole pair stays in the CSV and the JSON, the message names both files,
// and --resume measures only what is missing, in the order and with the coins the uninterrupted ab had.
TEST(AbInterrupt, KeepsEveryPairAndResumeMeasuresTheRest)
{
    using namespace std::chrono_literals;
    const sweep::test::ScratchDir dir("ab-interrupt");
    const std::string json = (dir / "ab.json").string();
    const std::string csv = (dir / "ab.csv").string();
    const std::string pidfile = (dir / "job.pid").string();
    // 3 sizes, 9 pairs each at one look: 54 runs; call 30 hangs, the second run of the 15th pair.
    sweep::test::Finished result;
    std::thread ab_thread([&] {
        result = run_tool({"ab",
                           "--sizes",
                           "8,1K,64K",
                           "--loop",
                           "100",
                           "--repeats",
                           "9",
                           "--max-repeats",
                           "9",
                           "--base-latency",
                           "/bin/true",
                           "--new-latency",
                           "/bin/true",
                           "--csv",
                           csv,
                           "--json",
                           json,
                           "--",
                           STAND_IN_LAUNCHER,
                           "hang-at-call",
                           "30"},
                          {"STAND_IN_PIDFILE=" + pidfile});
    });
    ASSERT_GT(sweep::test::interrupt_tool_of_job(pidfile, 60s), 0);
    ab_thread.join();
    EXPECT_EQ(result.exit_code, 130) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("14 pairs (0 sizes complete) kept in " + csv + " and " + json), std::string::npos)
        << result.stderr_text;
    EXPECT_EQ(sweep::read_csv(csv).rows.size(), 28u);
    nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "interrupted");
    std::size_t runs = 0;
    for (const nlohmann::json &size : document["sizes"]) {
        runs += size["runs"].size();
    }
    EXPECT_EQ(runs, 28u);

    // Resumed, with the stand-in's count of calls started again (26 runs are left, all below its call 30).
    std::filesystem::remove(pidfile + ".calls");
    std::filesystem::remove(pidfile);
    // The launcher's words given again: a resume runs no command read from its file.
    const sweep::test::Finished resumed = run_tool(
        {"ab", "--resume", json, "--", STAND_IN_LAUNCHER, "hang-at-call", "30"}, {"STAND_IN_PIDFILE=" + pidfile});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stdout_text << resumed.stderr_text;
    EXPECT_NE(resumed.stderr_text.find("resuming " + json + ": 14 pairs measured"), std::string::npos)
        << resumed.stderr_text;
    EXPECT_NE(std::stoi(read_file(pidfile + ".calls")), 0);
    EXPECT_EQ(std::stoi(read_file(pidfile + ".calls")), 54 - 28);
    EXPECT_EQ(sweep::read_csv(csv).rows.size(), 54u);
    document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "complete");
    ASSERT_EQ(document["sizes"].size(), 3u);
    // Which side ran first in each pair: the schedule of the whole ab from its seed.
    const std::vector<std::int64_t> sizes = {8, 1024, 65536};
    std::map<std::pair<std::int64_t, int>, bool> new_first;
    for (const nlohmann::json &size : document["sizes"]) {
        EXPECT_EQ(size["runs"].size(), 18u);
        EXPECT_EQ(size["comparison"]["verdict"], "same");
        for (const nlohmann::json &run : size["runs"]) {
            if (run["position"] == 1) {
                new_first[{size["size_bytes"].get<std::int64_t>(), run["pass"].get<int>()}] = run["side"] == "new";
            }
        }
    }
    for (const sweep::ScheduledPair &slot :
         sweep::build_pair_schedule(3, 9, document["options"]["order_seed"].get<std::uint32_t>())) {
        EXPECT_EQ((new_first[{sizes[slot.item], slot.pass}]), slot.new_first) << slot.item << " " << slot.pass;
    }
    EXPECT_NE(resumed.stdout_text.find("3 same, 0 unclear, 0 REGRESSED, 0 improved of 3 sizes"), std::string::npos)
        << resumed.stdout_text;
}

}  // namespace

namespace {

// The CPUs a Cpus_allowed_list names ("0-3,8").
std::set<int> listed_cpus(const std::string &text)
{
    std::set<int> cpus;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int first = std::stoi(part.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        for (int cpu = first; cpu <= last; ++cpu) {
            cpus.insert(cpu);
        }
    }
    return cpus;
}

// Under the built-in launcher the ranks measure on their two cores, and this tool, with the launcher it starts,
// keeps off them: on a new ab and on its resume alike. The benchmark's wrapper writes the CPUs of the latency-sweep
// process above it; its third call fails while the flag file is there, which stops the first ab.
TEST(AbCores, TheToolKeepsOffTheMeasuringCoresAlsoOnResume)
{
    const std::vector<int> usable = sweep::usable_cores();
    if (usable.size() < 3) {
        GTEST_SKIP() << "needs three cores: two to measure on and one for the tool; this process may use "
                     << usable.size();
    }
    const int a = usable[usable.size() - 2];
    const int b = usable.back();
    const sweep::test::ScratchDir dir("ab-keep-off");
    const std::string log = (dir / "tool_cpus.log").string();
    const std::string calls = (dir / "calls").string();
    const std::string flag = (dir / "fail").string();
    const std::string wrapper = (dir / "latency-wrapped.sh").string();
    sweep::test::write_file(flag, "");
    sweep::test::write_file(wrapper, "#!/bin/sh\n"
                                     "p=$PPID\n"
                                     "for i in 1 2 3 4 5 6; do\n"
                                     "  [ \"$(cat /proc/$p/comm)\" = latency-sweep ] && break\n"
                                     "  p=$(sed 's/.*) //' /proc/$p/stat | cut -d' ' -f2)\n"
                                     "done\n"
                                     "sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/$p/status >> '" +
                                         log +
                                         "'\n"
                                         "echo x >> '" +
                                         calls +
                                         "'\n"
                                         "if [ -e '" +
                                         flag + "' ] && [ $(wc -l < '" + calls +
                                         "') -ge 5 ]; then exit 1; fi\n"
                                         "exec '" LATENCY_BINARY "' \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    const std::string json = (dir / "ab.json").string();
    const sweep::test::Finished first = run_tool(
        {"ab", "--sizes", "8", "--loop", "100", "--repeats", "3", "--max-repeats", "3", "--base-latency", wrapper,
         "--new-latency", wrapper, "--base-cores", std::to_string(a), std::to_string(b), "--json", json});
    ASSERT_EQ(first.exit_code, 3) << first.stdout_text << first.stderr_text;
    std::filesystem::remove(flag);
    const std::size_t before_resume = sweep::test::lines_of(read_file(log)).size();
    const sweep::test::Finished resumed = run_tool({"ab", "--resume", json});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stdout_text << resumed.stderr_text;
    const std::vector<std::string> lines = sweep::test::lines_of(read_file(log));
    ASSERT_GT(before_resume, 0U) << read_file(log);
    ASSERT_GT(lines.size(), before_resume) << read_file(log);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::set<int> cpus = listed_cpus(lines[k]);
        EXPECT_FALSE(cpus.count(a) || cpus.count(b))
            << (k < before_resume ? "new ab" : "resumed ab") << ": the tool ran on " << lines[k] << ", cores " << a
            << " and " << b << " measure";
    }
}

}  // namespace
