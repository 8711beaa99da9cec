// Concurrent core pairs on this machine, under the launcher the project was built with: the pairs of a round share
// no core and run at the same time, each its own job, on the cores they name; a pair whose job hangs is stopped at
// its limit while the other pair of its round is measured, the matrix stops after that round, and --resume
// measures exactly what is left. The benchmark is wrapped in a script that logs when each rank starts and ends,
// on which cores, and that hangs on a chosen core while a flag file is there.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/tool.hpp"

namespace {

using namespace sweep::test;

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : ",") + word;
    }
    return text;
}

// The benchmark behind a script that appends "start CORES SECONDS" and "end CORES SECONDS" to `log` around each
// rank, holds each rank `hold_s` seconds after its start, and sleeps instead of running while `flag` exists and the
// rank runs on `hang_core` alone.
std::string wrapped_benchmark(const ScratchDir &dir, const std::string &log, const std::string &flag,
                              const std::string &hang_core, int hold_s = 0)
{
    const std::string path = (dir / "latency-wrapped.sh").string();
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "cores=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)\n"
           << "echo \"start $cores $(date +%s.%N)\" >> '" << log << "'\n"
           << "if [ -e '" << flag << "' ] && [ \"$cores\" = '" << hang_core << "' ]; then exec sleep 60; fi\n"
           << "sleep " << hold_s << "\n"
           << "'" << LATENCY_BINARY << "' \"$@\"\n"
           << "status=$?\n"
           << "echo \"end $cores $(date +%s.%N)\" >> '" << log << "'\n"
           << "exit $status\n";
    script.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Each core's ranks as (start, end) seconds, in the order they ran (a core is in one job at a time).
std::map<std::string, std::vector<std::pair<double, double>>> rank_times(const std::string &log)
{
    std::map<std::string, std::vector<std::pair<double, double>>> times;
    for (const std::string &line : lines_of(read_file(log))) {
        std::istringstream in(line);
        std::string what, cores;
        double at = 0;
        in >> what >> cores >> at;
        if (what == "start") {
            times[cores].push_back({at, 0.0});
        } else if (what == "end" && !times[cores].empty()) {
            times[cores].back().second = at;
        }
    }
    return times;
}

nlohmann::json read_json(const std::filesystem::path &path)
{
    return nlohmann::json::parse(read_file(path), nullptr, false);
}

struct ConcurrentCase {
    std::string name;
    std::size_t cores;
    std::string concurrent;
    std::size_t at_once;  // pairs a round holds at most
    std::size_t rounds;   // a pass's
};

void PrintTo(const ConcurrentCase &c, std::ostream *os)
{
    *os << c.name;
}

// What the matrix says before its first round.
std::string fmt_announcement(std::size_t pairs, const ConcurrentCase &c, int repeats)
{
    const std::string head = std::to_string(pairs) + " pairs of " + std::to_string(c.cores) +
                             " cores: " + std::to_string(pairs * repeats) + " runs";
    if (c.at_once == 1) {
        return head + " and " + std::to_string(pairs) + " placement checks, about ";
    }
    return head + " in " + std::to_string(repeats * c.rounds) + " rounds of up to " + std::to_string(c.at_once) +
           " pairs at once and " + std::to_string(pairs) + " placement checks, about ";
}

class ConcurrentCoreMatrix : public testing::TestWithParam<ConcurrentCase> {};

TEST_P(ConcurrentCoreMatrix, RunsEachRoundsPairsAtOnceOnTheirOwnCores)
{
    const ConcurrentCase &c = GetParam();
    const std::vector<std::string> cores = first_usable_cores(c.cores);
    if (cores.size() < c.cores) {
        GTEST_SKIP() << "needs " << c.cores << " cores; this process may run on " << cores.size();
    }
    const ScratchDir dir("matrix-concurrent");
    const std::string log = (dir / "ranks.log").string();
    const int repeats = 2;
    // Each rank held a second, so that the jobs of a round overlap however late a loaded machine starts the last.
    const std::string wrapped = wrapped_benchmark(dir, log, (dir / "no-flag").string(), "", c.at_once > 1 ? 1 : 0);
    const std::vector<std::string> args = under_built_launcher(
        {"matrix", "--cores", joined(cores), "--repeats", std::to_string(repeats), "--loop", "20000", "--concurrent",
         c.concurrent, "--latency", wrapped, "--json", (dir / "m.json").string()});
    const sweep::test::Finished done = run_tool(args, {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    const std::size_t pairs = c.cores * (c.cores - 1) / 2;
    EXPECT_NE(done.stderr_text.find(fmt_announcement(pairs, c, repeats)), std::string::npos) << done.stderr_text;

    const nlohmann::json json = read_json(dir / "m.json");
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["options"]["concurrent"], c.at_once);
    std::map<std::pair<int, int>, std::vector<std::pair<std::string, std::string>>> rounds;
    std::map<int, std::set<std::pair<std::string, std::string>>> met;
    for (const auto &run : json["runs"]) {
        const std::pair<std::string, std::string> pair{run["a"], run["b"]};
        rounds[{run["pass"], run["round"]}].push_back(pair);
        EXPECT_TRUE(met[run["pass"]].insert(pair).second) << "a pair twice in pass " << run["pass"];
    }
    ASSERT_EQ(met.size(), static_cast<std::size_t>(repeats));
    for (const auto &[pass, pairs_met] : met) {
        EXPECT_EQ(pairs_met.size(), pairs) << "pass " << pass;
    }
    EXPECT_EQ(rounds.size(), repeats * c.rounds);

    // A round's pairs share no core, and their jobs overlapped: each of their ranks started before any ended.
    const auto times = rank_times(log);
    std::map<std::string, std::size_t> next;  // each core's next job in the log
    for (const auto &[when, round] : rounds) {
        std::set<std::string> used;
        double last_start = 0, first_end = 1e300;
        EXPECT_LE(round.size(), c.at_once);
        for (const auto &[a, b] : round) {
            EXPECT_TRUE(used.insert(a).second && used.insert(b).second) << "a core twice in a round";
            for (const std::string &core : {a, b}) {
                ASSERT_LT(next[core], times.at(core).size()) << "core " << core << " ran fewer jobs than recorded";
                const auto [start, end] = times.at(core)[next[core]++];
                last_start = std::max(last_start, start);
                first_end = std::min(first_end, end);
            }
        }
        if (round.size() > 1) {
            EXPECT_LT(last_start, first_end)
                << "the pairs of pass " << when.first << ", round " << when.second << " did not run at the same time";
        }
    }
    for (const auto &[core, jobs] : times) {
        EXPECT_EQ(next[core], jobs.size()) << "core " << core << " ran jobs the files do not hold";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConcurrentCoreMatrix,
                         testing::Values(ConcurrentCase{"FourCoresTwoAtOnce", 4, "2", 2, 3},
                                         // Odd: each round one core rests; "all" is two pairs here.
                                         ConcurrentCase{"FiveCoresAll", 5, "all", 2, 5},
                                         // Two pairs a round, measured one at a time: four cores, 3 x 2 rounds.
                                         ConcurrentCase{"FourCoresOneAtATimeIsTheDefault", 4, "1", 1, 6}),
                         [](const auto &info) { return info.param.name; });

TEST(ConcurrentCoreMatrix, AStuckPairEndsAloneAndResumeMeasuresTheRest)
{
    const std::vector<std::string> cores = first_usable_cores(4);
    if (cores.size() < 4) {
        GTEST_SKIP() << "needs four cores; this process may run on " << cores.size();
    }
    const ScratchDir dir("matrix-stuck");
    const std::string log = (dir / "ranks.log").string(), flag = (dir / "hang").string();
    const std::string csv = (dir / "m.csv").string();
    std::ofstream(flag) << "hang\n";
    // Round 1 of four nodes is {first, last} and {second, third}: the first core's rank hangs there.
    const std::vector<std::string> args = under_built_launcher(
        {"matrix", "--cores", joined(cores), "--repeats", "2", "--loop", "2000", "--concurrent", "2", "--timeout", "3",
         "--latency", wrapped_benchmark(dir, log, flag, cores[0]), "--csv", csv, "--json", (dir / "m.json").string()});
    const sweep::test::Finished stuck = run_tool(args, {}, matrix_time_limit);
    EXPECT_EQ(stuck.exit_code, 1) << stuck.stderr_text;
    EXPECT_NE(stuck.stderr_text.find("cores " + cores[0] + " and " + cores[3] + ": no end after 3.0 s"),
              std::string::npos)
        << stuck.stderr_text;
    std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 2u) << "only the other pair of the round: " << read_file(csv);
    EXPECT_EQ(rows[1].rfind(cores[1] + "," + cores[2] + ",8,2000,1,", 0), 0u) << rows[1];
    const nlohmann::json json = read_json(dir / "m.json");
    ASSERT_EQ(json["failed"].size(), 1u) << json.dump();
    EXPECT_EQ(json["failed"][0]["a"], cores[0]);
    EXPECT_EQ(json["failed"][0]["b"], cores[3]);
    EXPECT_EQ(json["failed"][0]["round"], 1);

    std::filesystem::remove(flag);
    std::vector<std::string> resume = args;
    const auto words = std::find(resume.begin(), resume.end(), "--");
    resume.insert(words, {"--resume", csv});
    resume.erase(std::find(resume.begin(), resume.end(), "--csv"),
                 std::find(resume.begin(), resume.end(), "--csv") + 2);
    const sweep::test::Finished resumed = run_tool(resume, {}, matrix_time_limit);
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    EXPECT_NE(resumed.stderr_text.find("0 of 6 pairs complete in " + csv + "; 11 runs to go"), std::string::npos)
        << resumed.stderr_text;
    const std::vector<std::string> all = lines_of(read_file(csv));
    ASSERT_EQ(all.size(), 13u) << read_file(csv);
    EXPECT_EQ(all[1], rows[1]) << "the earlier run changed";
    std::map<std::string, int> runs;
    for (std::size_t i = 1; i < all.size(); ++i) {
        ++runs[all[i].substr(0, all[i].find(',', all[i].find(',') + 1))];
    }
    EXPECT_EQ(runs.size(), 6u);
    for (const auto &[pair, count] : runs) {
        EXPECT_EQ(count, 2) << pair;
    }
}

}  // namespace
