// A run's JSON fields read back are the run that was written: its loop, start, wall time and how its job ended, for
// a figure and for every way a job fails, so that a resumed file writes its runs again as they were.
#include "files/job_json.hpp"
#include "files/settings_json.hpp"

#include <gtest/gtest.h>

namespace {

struct RunCase {
    std::string name;
    sweep::JobStatus status;
    double latency_us;
    bool ended_after_result;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunJsonTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunJsonTest, ReadsBackAsWritten)
{
    const RunCase &c = GetParam();
    sweep::Run run;
    run.loop = 1234;
    run.started_utc = "2026-12-22T07:12:05.123Z";
    run.started_s = 2.5;
    run.result.status = c.status;
    run.result.latency_us = c.latency_us;
    run.result.ended_after_result = c.ended_after_result;
    run.result.wall = std::chrono::duration<double>(0.75);
    if (!run.result.ok()) {
        run.result.reason = "exited with status 1";
        run.result.command = "mpiexec -n 2 latency 1234 8";
        run.result.stderr_text = "a rank ended";
    }
    // Through its text, as a file holds it.
    const nlohmann::json item = nlohmann::json::parse(sweep::run_json(run).dump());
    const sweep::Run read = sweep::run_from_json(item);
    EXPECT_EQ(read.loop, run.loop);
    EXPECT_EQ(read.started_utc, run.started_utc);
    EXPECT_DOUBLE_EQ(read.started_s, run.started_s);
    EXPECT_DOUBLE_EQ(read.result.wall.count(), run.result.wall.count());
    EXPECT_EQ(read.result.status, run.result.status) << item.dump();
    EXPECT_DOUBLE_EQ(read.result.latency_us, run.result.ok() ? run.result.latency_us : 0.0);
    EXPECT_EQ(read.result.ended_after_result, run.result.ended_after_result);
    EXPECT_EQ(read.result.reason, run.result.reason);
    EXPECT_EQ(read.result.command, run.result.command);
    EXPECT_EQ(read.result.stderr_text, run.result.stderr_text);
    EXPECT_EQ(sweep::run_json(read), sweep::run_json(run));
}

using sweep::JobStatus;

INSTANTIATE_TEST_SUITE_P(Table, RunJsonTest,
                         testing::Values(RunCase{"figure", JobStatus::ok, 1.25, false},
                                         RunCase{"figure_of_zero", JobStatus::ok, 0.0, false},
                                         RunCase{"ended_after_result", JobStatus::ok, 0.5, true},
                                         RunCase{"launch_failed", JobStatus::launch_failed, 0.0, false},
                                         RunCase{"exit_nonzero", JobStatus::exit_nonzero, 0.0, false},
                                         RunCase{"misuse", JobStatus::misuse, 0.0, false},
                                         RunCase{"no_result", JobStatus::no_result, 0.0, false},
                                         RunCase{"malformed", JobStatus::malformed, 0.0, false},
                                         RunCase{"wrong_size", JobStatus::wrong_size, 0.0, false},
                                         RunCase{"timed_out", JobStatus::timed_out, 0.0, false},
                                         RunCase{"interrupted", JobStatus::interrupted, 0.0, false},
                                         RunCase{"flooded", JobStatus::flooded, 0.0, false}),
                         [](const auto &info) { return info.param.name; });

struct BadFigureCase {
    std::string name;
    std::string item;
};

void PrintTo(const BadFigureCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadFigureTest : public testing::TestWithParam<BadFigureCase> {};

// A figure no run writes is refused, not read as a latency.
TEST_P(BadFigureTest, IsNotALatency)
{
    EXPECT_THROW(sweep::job_outcome_from_json(nlohmann::json::parse(GetParam().item)), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Table, BadFigureTest,
                         testing::Values(BadFigureCase{"negative", R"({"latency_us": -1.5})"},
                                         BadFigureCase{"text", R"({"latency_us": "1.5"})"},
                                         BadFigureCase{"null", R"({"latency_us": null})"}),
                         [](const auto &info) { return info.param.name; });

// An older or hand-made run: no failure's name is a non-zero exit, and the start may be under an older key.
TEST(RunJson, ReadsWhatItDoesNotWriteItself)
{
    const sweep::Run failed = sweep::run_from_json(nlohmann::json::parse(R"({"start_s": 4.0})"), 77);
    EXPECT_EQ(failed.result.status, sweep::JobStatus::exit_nonzero);
    EXPECT_EQ(failed.result.reason, "failed");
    EXPECT_EQ(failed.loop, 77);
    EXPECT_DOUBLE_EQ(failed.started_s, 4.0);
    EXPECT_EQ(sweep::run_start_s(nlohmann::json::parse(R"({"latency_us": 1.0})")), std::nullopt);
}

// The shared settings both ways: --timeout and a count that may be auto.
TEST(SettingsJson, ReadBackAsWritten)
{
    using namespace std::chrono_literals;
    for (const std::optional<std::chrono::milliseconds> &timeout :
         {std::optional<std::chrono::milliseconds>(), std::optional(0ms), std::optional(2500ms)}) {
        EXPECT_EQ(sweep::timeout_from_json(sweep::timeout_json(timeout)), timeout);
    }
    for (const std::optional<std::int64_t> &count :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(100000)}) {
        EXPECT_EQ(sweep::count_or_auto_from_json(sweep::count_or_auto_json(count)), count);
    }
    EXPECT_EQ(sweep::count_or_auto_json(std::nullopt), "auto");
}

}  // namespace
