// The job loop every measuring verb runs its jobs through, in this process: real child processes (/bin/sh scripts
// standing in for the launcher) that answer, fail, hang or hang after their result line, each judged by the failure
// policy with and without --keep-going; what it says, the status it finishes the reporters with, the exit status,
// the count of jobs ended after their result line, and the note of the files that kept the runs.
#include "process/interrupt.hpp"
#include "runner/job_loop.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace std::chrono_literals;

struct LoopCase {
    std::string name;
    std::string script;  // what the job does, as /bin/sh runs it
    std::optional<std::chrono::milliseconds> timeout;
    bool keep_going;
    std::optional<sweep::ExitStatus> status;  // policy()'s answer: nullopt goes on
    std::string finished;                     // what the reporters were finished with ("": not finished)
    std::size_t ended_after_result;           // counted by the loop
    std::vector<std::string> said;            // on standard error, in this order
};

class JobLoopPolicy : public testing::TestWithParam<LoopCase> {};

TEST_P(JobLoopPolicy, EndsOrGoesOnAsThePolicySays)
{
    const LoopCase c = GetParam();
    const sweep::test::ScratchDir dir("job-loop-" + c.name);
    const std::string csv = (dir / "s.csv").string();
    sweep::test::write_file(csv, "size\n");
    std::ostringstream err;
    sweep::JobLoop jobs(c.timeout, c.keep_going, sweep::ExitStatus::ab_run_failed, err);

    sweep::JobRequest request;
    request.argv = {"/bin/sh", "-c", c.script};
    request.expected_size = 8;
    request.finalize_grace = 200ms;
    const auto started = std::chrono::steady_clock::now();
    const sweep::JobResult result = jobs.run(request, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "every job is bounded";

    std::string finished;
    const std::optional<sweep::ExitStatus> status = jobs.policy(
        result, {"size 8 B", " at size 8 B", "; no verdict"}, [&](const std::string &how) { finished = how; },
        [&] {
            return sweep::kept_note("1 run", {csv, (dir / "never-written.json").string()});
        });
    EXPECT_EQ(status, c.status) << err.str();
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(jobs.ended_after_result(), c.ended_after_result);
    if (!c.status) {
        jobs.say_ended_after_result();  // the verb's own end, when it goes on to it
    }
    std::size_t at = 0;
    for (const std::string &text : c.said) {
        const std::size_t found = err.str().find(text == "CSV" ? csv : text, at);
        ASSERT_NE(found, std::string::npos) << "'" << text << "' (in order) in:\n" << err.str();
        at = found;
    }
    if (c.said.empty()) {
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_EQ(err.str().find("never-written"), std::string::npos) << "a file not written is not named";
}

const std::string line = "printf '8\\t1.500000\\t\\n'";

INSTANTIATE_TEST_SUITE_P(
    Table, JobLoopPolicy,
    testing::Values(LoopCase{"ok", line, std::nullopt, false, std::nullopt, "", 0, {}},
                    LoopCase{"ok_keep_going", line, std::nullopt, true, std::nullopt, "", 0, {}},
                    LoopCase{"failed_stops",
                             "echo broken >&2; exit 3",
                             std::nullopt,
                             false,
                             sweep::ExitStatus::ab_run_failed,
                             "failed",
                             0,
                             {"latency-sweep: size 8 B: the launcher exited with status 3", "broken",
                              "latency-sweep: stopped; no verdict; 1 run kept in ", "CSV"}},
                    LoopCase{"failed_goes_on", "exit 3", std::nullopt, true, std::nullopt, "", 0, {}},
                    LoopCase{"timed_out_stops",
                             "sleep 20",
                             300ms,
                             false,
                             sweep::ExitStatus::ab_run_failed,
                             "failed",
                             0,
                             {"latency-sweep: size 8 B: ", "latency-sweep: stopped; no verdict; 1 run kept in "}},
                    LoopCase{"timed_out_goes_on", "sleep 20", 300ms, true, std::nullopt, "", 0, {}},
                    LoopCase{"ended_after_result",
                             line + "; sleep 20",
                             std::nullopt,
                             false,
                             std::nullopt,
                             "",
                             1,
                             {"latency-sweep: 1 job wrote its result line but did not end"}},
                    LoopCase{"ended_after_result_keep_going",
                             line + "; sleep 20",
                             std::nullopt,
                             true,
                             std::nullopt,
                             "",
                             1,
                             {"latency-sweep: 1 job wrote its result line but did not end"}},
                    LoopCase{"no_result_stops",
                             "exit 0",
                             std::nullopt,
                             false,
                             sweep::ExitStatus::ab_run_failed,
                             "failed",
                             0,
                             {"latency-sweep: size 8 B: ", "latency-sweep: stopped; no verdict; 1 run kept in "}}),
    [](const auto &info) { return info.param.name; });

// A job ended after its result line is said before the failure that stops the verb, once, with the count.
TEST(JobLoop, TheEndedAfterResultNoteComesBeforeTheFailure)
{
    std::ostringstream err;
    sweep::JobLoop jobs(std::nullopt, false, sweep::ExitStatus::runs_failed, err);
    sweep::JobRequest request;
    request.argv = {"/bin/sh", "-c", line + "; sleep 20"};
    request.expected_size = 8;
    request.finalize_grace = 200ms;
    ASSERT_TRUE(jobs.run(request, 100).ok());
    request.argv = {"/bin/sh", "-c", "exit 5"};
    const sweep::JobResult failed = jobs.run(request, 100);
    const std::optional<sweep::ExitStatus> status = jobs.policy(
        failed, {"size 8 B", " at size 8 B", ""}, [](const std::string &) {}, [] { return ""; });
    EXPECT_EQ(status, sweep::ExitStatus::runs_failed);
    const std::string said = err.str();
    const std::size_t note = said.find("1 job wrote its result line");
    const std::size_t failure = said.find("size 8 B: the launcher exited with status 5");
    ASSERT_NE(note, std::string::npos) << said;
    ASSERT_NE(failure, std::string::npos) << said;
    EXPECT_LT(note, failure);
    EXPECT_NE(said.find("latency-sweep: stopped\n"), std::string::npos) << "no file, no note of files: " << said;
}

// An interrupted job ends the verb with 130 even with --keep-going, at the place the verb names. (A result marked
// interrupted, so that this process's own interrupt flag stays unset for the other tests.)
TEST(JobLoop, AnInterruptedJobEndsTheVerbWith130)
{
    for (const bool keep_going : {false, true}) {
        std::ostringstream err;
        sweep::JobLoop jobs(std::nullopt, keep_going, sweep::ExitStatus::runs_failed, err);
        sweep::JobResult interrupted;
        interrupted.status = sweep::JobStatus::interrupted;
        std::string finished;
        EXPECT_EQ(jobs.policy(
                      interrupted, {"size 1 KiB", " at size 1 KiB", ""},
                      [&](const std::string &how) { finished = how; }, [] { return "; 2 runs kept in s.csv"; }),
                  sweep::ExitStatus::interrupted);
        EXPECT_EQ(finished, "interrupted");
        EXPECT_EQ(err.str(), "latency-sweep: interrupted at size 1 KiB; 2 runs kept in s.csv\n");
    }
}

struct KeptCase {
    std::string name;
    std::vector<std::string> there;    // files written
    std::vector<std::string> missing;  // files named but not written
    std::string note;
};

class KeptNote : public testing::TestWithParam<KeptCase> {};

// Every file that is there is named, in order, "a, b and c"; a file not written, or an empty name, is not.
TEST_P(KeptNote, NamesEveryFileThatIsThere)
{
    const KeptCase c = GetParam();
    const sweep::test::ScratchDir dir("kept-note-" + c.name);
    std::vector<std::string> files;
    for (const std::string &name : c.there) {
        sweep::test::write_file(dir / name, "x\n");
        files.push_back((dir / name).string());
    }
    for (const std::string &name : c.missing) {
        files.push_back(name.empty() ? "" : (dir / name).string());
    }
    std::string expected = c.note;
    for (const std::string &name : c.there) {
        const std::size_t at = expected.find(name);
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, name.size(), (dir / name).string());
    }
    EXPECT_EQ(sweep::kept_note("3 runs", files), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptNote,
    testing::Values(KeptCase{"none", {}, {}, ""}, KeptCase{"not_written", {}, {"a.csv", ""}, ""},
                    KeptCase{"one", {"a.csv"}, {}, "; 3 runs kept in a.csv"},
                    KeptCase{"two", {"a.csv", "a.json"}, {}, "; 3 runs kept in a.csv and a.json"},
                    KeptCase{"three", {"a.csv", "a.json", "a.md"}, {}, "; 3 runs kept in a.csv, a.json and a.md"},
                    KeptCase{"one_missing", {"a.csv", "a.md"}, {"a.json"}, "; 3 runs kept in a.csv and a.md"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
