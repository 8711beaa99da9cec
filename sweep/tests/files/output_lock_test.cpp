// Two instances on one output file: the second stops before it touches any file, saying which process holds it
// (exit 2), whichever verb writes it (run, ab, matrix, a matrix resumed from its CSV); the first goes on and
// removes its lock at its end; a lock left by a process that died is taken over.
#include <unistd.h>  // before the matrix helpers, which use getpid

#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::stand_in;
using sweep::test::write_file;

struct LockCase {
    std::string name;
    std::vector<std::string> first;   // holds FILE while its job hangs; DIR/ is the test's folder
    std::vector<std::string> second;  // the same FILE, by another spelling
    std::string file;                 // the output both name
};

void PrintTo(const LockCase &c, std::ostream *os)
{
    *os << c.name;
}

class SecondInstance : public testing::TestWithParam<LockCase> {};

TEST_P(SecondInstance, IsRefusedNamingTheFirst)
{
    const LockCase &c = GetParam();
    if (c.name.rfind("Matrix", 0) == 0 && sweep::test::first_usable_cores(2).size() < 2) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    const sweep::test::ScratchDir dir("output-lock-" + c.name);
    const auto placed = [&](const std::vector<std::string> &args) {
        std::vector<std::string> out = {sweep::test::tool};
        for (const std::string &arg : args) {
            if (arg == "LAUNCHER") {
                const auto words = sweep::test::built_launcher_words();
                out.insert(out.end(), words.begin(), words.end());
            } else if (arg == "CORES") {
                const auto cores = sweep::test::first_usable_cores(2);
                out.push_back(cores[0] + "," + cores[1]);
            } else {
                out.push_back(arg.rfind("DIR/", 0) == 0 ? (dir / arg.substr(4)).string() : arg);
            }
        }
        return out;
    };
    const std::string lock = (dir / c.file).string() + ".lock";
    sweep::test::Child first({.argv = placed(c.first),
                              .environment = {"STAND_IN_PIDFILE=" + (dir / "job.pid").string()},
                              .time_limit = 120s});
    ASSERT_TRUE(first.started());
    sweep::test::wait_until([&] { return !read_file(lock).empty(); }, 30s);
    ASSERT_EQ(read_file(lock), std::to_string(first.pid()) + "\n");
    const std::map<fs::path, std::string> before = [&] {
        std::map<fs::path, std::string> files;
        for (const auto &entry : fs::directory_iterator(dir)) {
            files[entry.path()] = read_file(entry.path());
        }
        return files;
    }();

    sweep::test::Command again;
    again.argv = placed(c.second);
    again.time_limit = 60s;
    const sweep::test::Finished second = sweep::test::run(again);
    EXPECT_EQ(second.exit_code, 2) << second.stderr_text;
    EXPECT_NE(second.stderr_text.find("is being written by another latency-sweep (pid " + std::to_string(first.pid()) +
                                      ", " + lock + ")"),
              std::string::npos)
        << second.stderr_text;
    EXPECT_LT(second.wall, 20s);
    for (const auto &[path, text] : before) {
        if (path.filename() != "job.pid" && path.filename() != "job.pid.calls") {
            EXPECT_EQ(read_file(path), text) << path;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "other.json")) << "the second wrote a file";

    first.signal(SIGINT);
    const sweep::test::Finished ended = first.wait();
    EXPECT_EQ(ended.exit_code, 130) << ended.stderr_text;
    EXPECT_FALSE(fs::exists(lock)) << "the lock stayed after its holder ended";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondInstance,
    testing::Values(
        LockCase{"Run",
                 {"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--csv", "DIR/s.csv", "--", stand_in,
                  "hang-at", "0"},
                 {"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--json", "DIR/other.json", "--csv",
                  "DIR/./s.csv", "--", stand_in, "ok"},
                 "s.csv"},
        LockCase{"Ab",
                 {"ab", "--sizes", "8", "--repeats", "1", "--loop", "10", "--base-latency", sweep::test::benchmark,
                  "--new-latency", sweep::test::benchmark, "--json", "DIR/ab.json", "--", stand_in, "hang-at", "0"},
                 {"ab", "--sizes", "8", "--repeats", "1", "--loop", "10", "--base-latency", sweep::test::benchmark,
                  "--new-latency", sweep::test::benchmark, "--json", "DIR/./ab.json", "--", stand_in, "ok"},
                 "ab.json"},
        LockCase{"MatrixResumedTwice",
                 {"matrix", "--cores", "CORES", "--repeats", "1", "--loop", "200000000", "--csv", "DIR/c.csv", "--",
                  "LAUNCHER"},
                 {"matrix", "--cores", "CORES", "--repeats", "1", "--loop", "200000000", "--json", "DIR/other.json",
                  "--resume", "DIR/c.csv", "--", "LAUNCHER"},
                 "c.csv"},
        LockCase{"MatrixSummary",
                 {"matrix", "--cores", "CORES", "--repeats", "1", "--loop", "200000000", "--summary", "DIR/s.csv", "--",
                  "LAUNCHER"},
                 {"matrix", "--cores", "CORES", "--repeats", "1", "--loop", "200000000", "--json", "DIR/other.json",
                  "--summary", "DIR/./s.csv", "--", "LAUNCHER"},
                 "s.csv"}),
    [](const auto &info) { return info.param.name; });

// A lock file whose holder died (killed, so it could not remove it) holds no lock: the next run takes it, and
// removes it at its end.
TEST(OutputLock, OneLeftByADeadProcessIsTakenOver)
{
    const sweep::test::ScratchDir dir("output-lock-stale");
    const std::string csv = (dir / "s.csv").string();
    write_file(csv + ".lock", "999999999\n");
    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--csv", csv, "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_FALSE(fs::exists(csv + ".lock"));
}

}  // namespace
