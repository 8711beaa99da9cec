// Two instances on one output file: the second stops before it touches any file, saying which process holds it
// (exit 2), whichever verb writes it (run, ab, matrix, a matrix resumed from its CSV); the first goes on and
// removes its lock at its end; a lock left by a process that died is taken over; a lock path that holds anything
// but a lock of this tool is refused and left as it is.
#include <unistd.h>  // before the matrix helpers, which use getpid

#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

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
    const sweep::test::ArgPlaces places{.dir = dir.path(), .cores = sweep::test::first_usable_cores(2)};
    const std::string lock = (dir / c.file).string() + ".lock";
    sweep::test::Child first({.argv = sweep::test::placed_tool_argv(c.first, places),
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
    again.argv = sweep::test::placed_tool_argv(c.second, places);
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

// What stands at a lock path before the run (s.csv.lock or s.json.lock), made in the test's folder.
enum class AtLock { link_to_victim, link_to_nowhere, notes, fifo, hard_link_to_victim };

struct HostileLockCase {
    std::string name;
    std::string output;  // the output whose lock path it is: s.csv or s.json
    AtLock at_lock;
    std::string said;  // in the message, after "holds something other than a lock of latency-sweep ("
};

void PrintTo(const HostileLockCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileLockPath : public testing::TestWithParam<HostileLockCase> {};

// Exit 2 naming the lock path, before any output is written; what stands there, and what a link leads to, left
// as they were; no lock left behind for the other output.
TEST_P(HostileLockPath, IsRefusedAndLeftAsItWas)
{
    const HostileLockCase &c = GetParam();
    const sweep::test::ScratchDir dir("hostile-lock-" + c.name);
    const fs::path lock = dir / (c.output + ".lock");
    const fs::path victim = dir / "victim";
    write_file(victim, "4242\n");  // as a lock of this tool's would be, so only its kind can refuse it
    switch (c.at_lock) {
    case AtLock::link_to_victim:
        fs::create_symlink(victim, lock);
        break;
    case AtLock::link_to_nowhere:
        fs::create_symlink(dir / "nowhere", lock);
        break;
    case AtLock::notes:
        write_file(lock, "notes of my own\n");
        break;
    case AtLock::fifo:
        ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        break;
    case AtLock::hard_link_to_victim:
        fs::create_hard_link(victim, lock);
        break;
    }
    const fs::file_status kind = fs::symlink_status(lock);
    const std::string held = fs::is_regular_file(kind) ? read_file(lock) : "";

    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--csv", (dir / "s.csv").string(), "--json",
                  (dir / "s.json").string(), "--", stand_in, "ok"});
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("its lock path " + lock.string() +
                                      " holds something other than a lock of latency-sweep (" + c.said),
              std::string::npos)
        << result.stderr_text;
    EXPECT_EQ(fs::symlink_status(lock).type(), kind.type()) << "the lock path was replaced or removed";
    if (fs::is_regular_file(kind)) {
        EXPECT_EQ(read_file(lock), held);
    }
    EXPECT_EQ(read_file(victim), "4242\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a link was followed";
    EXPECT_FALSE(fs::exists(dir / "s.csv"));
    EXPECT_FALSE(fs::exists(dir / "s.json"));
    const std::string other = c.output == "s.csv" ? "s.json.lock" : "s.csv.lock";
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / other))) << other << " stayed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileLockPath,
    testing::Values(HostileLockCase{"LinkToAFile", "s.csv", AtLock::link_to_victim, "a symbolic link"},
                    HostileLockCase{"LinkToNowhere", "s.csv", AtLock::link_to_nowhere, "a symbolic link"},
                    HostileLockCase{"FileOfNotes", "s.json", AtLock::notes, "a file holding other text"},
                    HostileLockCase{"Fifo", "s.json", AtLock::fifo, "not a regular file"},
                    HostileLockCase{"HardLinkToAFile", "s.json", AtLock::hard_link_to_victim,
                                    "a file of more than one name"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
