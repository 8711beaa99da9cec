// `run --resume`: an interrupted sweep continued with the options and order seed its JSON records ends with the
// files an uninterrupted sweep would have written: every run of the schedule, once, in the schedule's order.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "runner/schedule.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::stand_in;
using sweep::test::write_file;

// Runs one sweep twice over the same files: the first is interrupted on a hung job, the second
// resumes from the JSON. The result is then checked against a schedule built here from the
// recorded seed.
TEST(Resume, AnInterruptedSweepEndsAsAWholeOne)
{
    const sweep::test::ScratchDir dir("resume");
    const std::string csv = (dir / "s.csv").string();
    const std::string json = (dir / "s.json").string();
    const std::string pidfile = (dir / "job.pid").string();
    ::setenv("STAND_IN_PIDFILE", pidfile.c_str(), 1);

    // 8 sizes, 3 runs each (a shuffled middle pass); the 14th run hangs, in the second pass.
    sweep::test::Finished first;
    // run_tool returns only once the tool has ended, so it runs in a thread while this one sends
    // the interrupt.
    std::thread sweep_thread([&] {
        first = run_tool({"run", "--sizes", "0-64", "--repeats", "3", "--loop", "100", "--csv", csv, "--json", json,
                          "--", stand_in, "hang-at-call", "14"},
                         60s);
    });
    // EXPECT, not ASSERT: returning here with the thread still joinable would end the whole test
    // program through std::terminate.
    EXPECT_GT(sweep::test::interrupt_tool_of_job(pidfile, 30s), 0);
    // The thread writes first by reference, so nothing may read it before the join.
    sweep_thread.join();
    ASSERT_EQ(first.exit_code, 130) << first.stderr_text;
    const nlohmann::json interrupted = sweep::read_json(json);
    ASSERT_EQ(interrupted["status"], "interrupted");

    // The stand-in answers again from its first call on.
    write_file(pidfile + ".calls", "0\n");
    // With the count back at 0, the 11 runs left (24 - 13) stay short of the 14th call, so the
    // same launcher words no longer hang.
    const sweep::test::Finished resumed = run_tool({"run", "--resume", json, "--", stand_in, "hang-at-call", "14"});
    ::unsetenv("STAND_IN_PIDFILE");
    ASSERT_EQ(resumed.exit_code, 0) << resumed.stderr_text;
    // 8 sizes times 3 repeats make 24; the hung 14th run does not count as measured.
    EXPECT_NE(resumed.stderr_text.find("resuming " + json + ": 13 of 24 runs measured"), std::string::npos)
        << resumed.stderr_text;

    const nlohmann::json d = sweep::read_json(json);
    EXPECT_EQ(d["status"], "complete");
    EXPECT_EQ(d["options"], interrupted["options"]);
    EXPECT_EQ(d["started_utc"], interrupted["started_utc"]);

    // Every run of the schedule once, in the schedule's order (the order of their starts).
    std::vector<std::pair<double, std::pair<std::size_t, int>>> runs;
    // The JSON groups runs by size, so their order in time has to be rebuilt. Each entry leads
    // with started_s, which makes it the sort key; this needs resumed runs to have later starts
    // than those of the first sweep.
    for (std::size_t k = 0; k < d["sizes"].size(); ++k) {
        for (const nlohmann::json &run : d["sizes"][k]["runs"]) {
            runs.push_back({run["started_s"].get<double>(), {k, run["run"].get<int>()}});
        }
    }
    std::sort(runs.begin(), runs.end());
    sweep::ScheduleRequest request;
    // Zero runs done for each of the 8 sizes asks for the full schedule, not the remainder that a
    // resume works through.
    request.done.assign(8, 0);
    request.repeats = 3;
    request.shuffle_middle_passes = true;
    request.seed = d["options"]["order_seed"].get<std::uint32_t>();
    const std::vector<sweep::ScheduledRun> schedule = sweep::build_schedule(request);
    // Fatal on a mismatch, since the loop below indexes runs by the schedule's length.
    ASSERT_EQ(runs.size(), schedule.size());
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        EXPECT_EQ(runs[i].second.first, schedule[i].item) << "run " << i;
        EXPECT_EQ(runs[i].second.second, schedule[i].run) << "run " << i;
    }

    // The CSV an uninterrupted sweep writes: every size complete.
    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_EQ(table.rows.size(), 8u);
    for (const auto &row : table.rows) {
        EXPECT_EQ(row[table.column("runs")], "3");
    }
}

struct BadResumeCase {
    // Also the test's name and part of its folder's, hence underscores here where edit has spaces.
    std::string name;
    std::string edit;  // what is done to a complete sweep's JSON, in words the test reads
    // Must follow the JSON's path directly in standard error.
    std::string said;
};

void PrintTo(const BadResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadResumeTest : public testing::TestWithParam<BadResumeCase> {};

// Makes a complete sweep of two sizes with two runs each, spoils its JSON in one way, and expects
// the resume to exit 2 with the file left byte for byte as it was.
TEST_P(BadResumeTest, IsRefusedNamingTheFile)
{
    const BadResumeCase c = GetParam();
    const sweep::test::ScratchDir dir("bad-resume-" + c.name);
    const std::string json = (dir / "s.json").string();
    ASSERT_EQ(
        run_tool({"run", "--sizes", "8,16", "--repeats", "2", "--loop", "10", "--json", json, "--", stand_in, "ok"})
            .exit_code,
        0);
    nlohmann::json d = sweep::read_json(json);
    std::string text;
    if (c.edit == "negative") {
        // Indexes count from 0 and runs from 1, so runs[1] is the "run 2" of the message.
        d["sizes"][0]["runs"][1]["latency_us"] = -1.0;
    } else if (c.edit == "duplicate run") {
        d["sizes"][0]["runs"][1]["run"] = 1;
    } else if (c.edit == "beyond repeats") {
        d["sizes"][1]["runs"].push_back(d["sizes"][1]["runs"][0]);
        // The copy is renumbered 3, so that it fails for exceeding the 2 repeats and not as a
        // duplicate of run 1.
        d["sizes"][1]["runs"][2]["run"] = 3;
    } else if (c.edit == "duplicate size") {
        d["sizes"].push_back(d["sizes"][0]);
    } else if (c.edit == "nan") {
        // The JSON library writes a NaN number as null, so the bare word NaN has to be put into
        // the text itself, over the first latency.
        text = d.dump(2);
        const auto at = text.find("\"latency_us\": ");
        text.replace(at, text.find(',', at) - at, "\"latency_us\": NaN");
    }
    if (c.edit == "missing") {
        std::filesystem::remove(json);
    } else {
        // Only the nan case fills text; the other edits are written from d.
        write_file(json, text.empty() ? d.dump(2) : text);
    }
    const std::string before = c.edit == "missing" ? "" : read_file(json);
    const sweep::test::Finished result = run_tool({"run", "--resume", json, "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find(json + c.said), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "");
    if (c.edit != "missing") {
        EXPECT_EQ(read_file(json), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadResumeTest,
    testing::Values(
        BadResumeCase{"negative", "negative", ": sizes[0] (8 B) run 2: '-1.0' is not a latency"},
        BadResumeCase{"duplicate_run", "duplicate run", ": sizes[0] (8 B) run 1: the run is in the file twice"},
        BadResumeCase{"beyond_repeats", "beyond repeats", ": sizes[1] (16 B) run 3: beyond the sweep's 2 repeats"},
        BadResumeCase{"duplicate_size", "duplicate size", ": sizes[2]: size 8 B is in the file twice"},
        BadResumeCase{"nan", "nan", ":"},  // not JSON: the parser's line
        BadResumeCase{"missing", "missing", ": no such file to resume"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
