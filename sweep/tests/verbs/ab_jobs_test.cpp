// `ab` on the one-job engine, through the real binary under the real launcher: each side's runs in a latency-sizes
// job of its own, both standing for the whole ab. A delay the test injects into the new side's sends is found;
// an interrupted ab resumes on the engine it records (an older file, without one, on one launch a run); a side's
// job that dies ends the ab as a failed run of that side, its pairs kept and both jobs gone.
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using sweep::test::read_file;
using sweep::test::run_tool;

// Several microseconds: far above this machine's flips (tenths of a microsecond), so the verdict cannot rest on them.
constexpr double delay_us = 20.0;

std::size_t runs_in(const std::string &json)
{
    std::size_t runs = 0;
    try {
        const nlohmann::json document = sweep::read_json(json);
        for (const nlohmann::json &size : document.at("sizes")) {
            runs += size["runs"].size();
        }
    } catch (const std::exception &) {
        return 0;  // not written yet
    }
    return runs;
}

// The pids of this user's latency-sizes processes whose environment holds `marker` (NAME=VALUE).
std::vector<pid_t> sizes_ranks_marked(const std::string &marker)
{
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (read_file(entry.path() / "comm").rfind("latency-sizes", 0) != 0) {
            continue;
        }
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == marker) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

TEST(AbJobs, FindsADelayInjectedIntoTheNewSidesJob)
{
    const sweep::test::ScratchDir dir("ab-jobs-delay");
    const std::string json = (dir / "ab.json").string();
    // Bound by pairs alone (no time budget, which a loaded machine's slow windows would spend), at most 21.
    const sweep::test::Finished result =
        run_tool({"ab", "--sizes", "8,1K", "--window-ms", "5", "--max-repeats", "21", "--time-budget", "0", "--new-env",
                  std::string("LD_PRELOAD=") + SEND_DELAY_LAYER, "--new-env", fmt::format("SEND_DELAY_US={}", delay_us),
                  "--json", json},
                 std::chrono::seconds(300));
    ASSERT_EQ(result.exit_code, 1) << result.stdout_text << result.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["options"]["engine"], "job");
    EXPECT_EQ(document["status"], "complete");
    ASSERT_EQ(document["sizes"].size(), 2u);
    for (const nlohmann::json &size : document["sizes"]) {
        const nlohmann::json &c = size["comparison"];
        EXPECT_EQ(c["verdict"], "REGRESSED") << size.dump();
        // Every one-way trip of the new side spins for the delay: the pairs cannot show much less; a rank kept off
        // its core on a loaded machine can show more, so the upper bound only catches a delay counted many times.
        EXPECT_GE(c["difference_low_us"].get<double>(), 0.5 * delay_us) << size.dump();
        EXPECT_LE(c["difference_low_us"].get<double>(), 10.0 * delay_us) << size.dump();
        // The layer is the new side's alone: the base side's job runs without it. Its median, not each run: a
        // window in which a loaded machine kept a rank off its core can take longer than the delay.
        std::vector<double> base;
        for (const nlohmann::json &run : size["runs"]) {
            if (run["side"] == "base") {
                base.push_back(run["latency_us"].get<double>());
            }
        }
        ASSERT_FALSE(base.empty()) << size.dump();
        std::nth_element(base.begin(), base.begin() + base.size() / 2, base.end());
        EXPECT_LT(base[base.size() / 2], 0.5 * delay_us) << size.dump();
    }
    EXPECT_NE(result.stdout_text.find("0 same, 0 unclear, 2 REGRESSED, 0 improved of 2 sizes"), std::string::npos)
        << result.stdout_text;
    std::filesystem::remove_all(dir);
}

// Ctrl-C after a few pairs, then --resume: on the engine the file records, and an older file that records none
// (one launch a run was then the only engine) on one launch a run.
struct ResumeCase {
    std::string name;
    bool engine_recorded;
    std::string resumed_engine;
};

void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbJobsResume : public testing::TestWithParam<ResumeCase> {};

TEST_P(AbJobsResume, MeasuresTheRestOnTheRecordedEngine)
{
    const ResumeCase &c = GetParam();
    const sweep::test::ScratchDir dir("ab-jobs-resume");
    const std::string json = (dir / "ab.json").string();
    // Runs of tens of milliseconds, so that the interrupt comes well before the end.
    sweep::test::Child ab(sweep::test::tool_command(
        {"ab", "--sizes", "8,1K", "--loop", "50000", "--repeats", "6", "--max-repeats", "6", "--json", json}, {},
        300s));
    ASSERT_TRUE(ab.started());
    ASSERT_TRUE(sweep::test::wait_until([&] { return runs_in(json) >= 4; }, 120s)) << read_file(json);
    ab.signal(SIGINT);
    const sweep::test::Finished interrupted = ab.wait();
    ASSERT_EQ(interrupted.exit_code, 130) << interrupted.stdout_text << interrupted.stderr_text;
    nlohmann::json before = sweep::read_json(json);
    EXPECT_EQ(before["options"]["engine"], "job");
    const std::size_t kept = runs_in(json);
    ASSERT_LT(kept, 24u) << "the ab ended before the interrupt";
    if (!c.engine_recorded) {
        before["options"].erase("engine");
        std::ofstream(json) << before.dump();
    }

    const sweep::test::Finished resumed = run_tool({"ab", "--resume", json}, std::chrono::seconds(300));
    ASSERT_TRUE(resumed.exit_code == 0 || resumed.exit_code == 1) << resumed.stdout_text << resumed.stderr_text;
    const nlohmann::json after = sweep::read_json(json);
    EXPECT_EQ(after["status"], "complete");
    EXPECT_EQ(after["options"]["engine"], c.resumed_engine);
    for (std::size_t k = 0; k < 2; ++k) {
        const nlohmann::json &size = after["sizes"][k];
        EXPECT_EQ(size["comparison"]["pairs"], 6) << size.dump();
        // The runs measured before the interrupt kept as they were.
        const nlohmann::json &earlier = before["sizes"][k]["runs"];
        ASSERT_GE(size["runs"].size(), earlier.size());
        for (std::size_t r = 0; r < earlier.size(); ++r) {
            EXPECT_EQ(size["runs"][r]["started_utc"], earlier[r]["started_utc"]);
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, AbJobsResume,
                         testing::Values(ResumeCase{"EngineRecorded", true, "job"},
                                         ResumeCase{"OlderFileWithoutEngine", false, "runs"}),
                         [](const auto &info) { return info.param.name; });

// A rank of the new side's job killed mid-ab: that side's run fails, `ab` ends there with the failed-run status
// (no verdict), every whole pair kept, and neither side's job left running.
TEST(AbJobs, ASideWhoseJobDiesEndsTheAbAsAFailedRunOfThatSide)
{
    const sweep::test::ScratchDir dir("ab-jobs-dies");
    const std::string json = (dir / "ab.json").string();
    const std::string base_marker = fmt::format("AB_JOBS_TEST_SIDE=base-{}", ::getpid());
    const std::string new_marker = fmt::format("AB_JOBS_TEST_SIDE=new-{}", ::getpid());
    sweep::test::Child ab(
        sweep::test::tool_command({"ab", "--sizes", "8,1K", "--loop", "50000", "--repeats", "9", "--max-repeats", "9",
                                   "--base-env", base_marker, "--new-env", new_marker, "--json", json},
                                  {}, 300s));
    ASSERT_TRUE(ab.started());
    ASSERT_TRUE(sweep::test::wait_until([&] { return runs_in(json) >= 2; }, 120s)) << read_file(json);
    const std::vector<pid_t> ranks = sizes_ranks_marked(new_marker);
    ASSERT_FALSE(ranks.empty()) << "no rank of the new side's job found";
    ::kill(ranks.front(), SIGKILL);
    const sweep::test::Finished ended = ab.wait();
    EXPECT_EQ(ended.exit_code, 3) << ended.stdout_text << ended.stderr_text;
    EXPECT_NE(ended.stderr_text.find("new side"), std::string::npos) << ended.stderr_text;
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["status"], "failed");
    EXPECT_GE(runs_in(json), 2u);
    EXPECT_LT(runs_in(json), 36u) << "the ab ended before the kill";
    // Both jobs ended with the ab (bounded), none left behind.
    EXPECT_TRUE(sweep::test::wait_until(
        [&] { return sizes_ranks_marked(base_marker).empty() && sizes_ranks_marked(new_marker).empty(); }, 30s));
    std::filesystem::remove_all(dir);
}

}  // namespace
