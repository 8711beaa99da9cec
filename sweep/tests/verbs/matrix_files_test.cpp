// What a matrix keeps in its files and takes from a resumed one: every completed run in both the CSV and the JSON
// when the tool is killed, a resumed file refused (file and line, the difference named) when it was measured with
// other settings or holds what no matrix writes, one file never given to two options, and the Markdown table.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace {

using namespace sweep::test;

const std::string header = "a,b,size_bytes,loop,run,latency_us,skip\n";
const std::string three_hosts = "n1,n2,8,1000,1,1.000000,10\nn1,n3,8,1000,1,2.000000,10\nn2,n3,8,1000,1,1.500000,10\n";

struct BadFileCase {
    // Becomes part of both the test's name and the scratch directory's, so it must be unique in
    // the table and hold only letters, digits and underscores.
    std::string name;
    std::vector<std::string> options;  // besides --hosts n1,n2,n3
    // The whole file, header included; the test compares the file with it again after the run.
    std::string csv;
    std::string said;  // after "FILE:"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const BadFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResumedFileTest : public testing::TestWithParam<BadFileCase> {};

TEST_P(ResumedFileTest, IsRefusedWithFileAndLine)
{
    const BadFileCase c = GetParam();
    const ScratchDir dir("matrix-bad-resume-" + c.name);
    const std::string csv = (dir / "m.csv").string();
    std::ofstream(csv) << c.csv;
    std::vector<std::string> args = {"matrix", "--hosts", "n1,n2,n3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--resume", csv});
    const sweep::test::Finished done = run_tool(args, {}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 2) << done.stderr_text;
    // The path and the colon are part of the search, so the message has to tie the line number to
    // this very file.
    EXPECT_NE(done.stderr_text.find(csv + ":" + c.said), std::string::npos) << done.stderr_text;
    // A refusal leaves standard output empty, so a script reading the report never takes a partial
    // one for a result.
    EXPECT_EQ(done.stdout_text, "");
    EXPECT_EQ(read_file(csv), c.csv) << "the file was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResumedFileTest,
    testing::Values(
        BadFileCase{"nan", {}, header + "n1,n2,8,1000,1,nan,10\n", "2: 'nan' in column latency_us is not a number"},
        BadFileCase{"negative", {}, header + "n1,n2,8,1000,1,-0.5,10\n", "2: latency -0.5 is not a figure above 0"},
        BadFileCase{"duplicate",
                    {"--repeats", "2"},
                    header + three_hosts + "n1,n2,8,1000,1,1.100000,10\n",
                    "5: run 1 of pair n1,n2 is in the file twice (line 2 too)"},
        BadFileCase{"beyond_repeats",
                    {"--repeats", "1"},
                    header + three_hosts + "n1,n2,8,1000,2,1.100000,10\n",
                    "5: pair n1,n2 has 2 runs, beyond --repeats 1"},
        BadFileCase{"reversed",
                    {},
                    header + three_hosts + "n2,n1,8,1000,2,1.100000,10\n",
                    "5: pair n2,n1 is pair n1,n2 of line 2 the other way round"},
        BadFileCase{"huge_size",
                    {},
                    header + "n1,n2,99999999999999999999,1000,1,1.0,10\n",
                    "2: '99999999999999999999' in column size_bytes is not a number"},
        BadFileCase{"other_size",
                    {"--size", "16"},
                    header + three_hosts,
                    "2: measured with --sizes 8, but this matrix has --sizes 16"},
        BadFileCase{"other_loop",
                    {"--loop", "2000"},
                    header + three_hosts,
                    "2: measured with --loop 1000, but this matrix has --loop 2000"},
        BadFileCase{"other_skip",
                    {},
                    header + "n1,n2,8,1000,1,1.000000,50\n",
                    "2: measured with a skip of 50, but this matrix has a skip of 10"},
        BadFileCase{"two_loops",
                    {},
                    header + "n1,n2,8,1000,1,1.000000,10\nn1,n3,8,2000,1,1.000000,10\n",
                    "3: measured with --loop 2000, but line 2 has --loop 1000: one matrix measures every pair alike"}),
    [](const auto &info) { return info.param.name; });

// A complete file, with Windows line ends and without the skip column of older files: read as it is, nothing
// launched, the report and the Markdown from its runs.
TEST(MatrixFiles, ACompleteCrlfFileGivesTheReportAndTheMarkdown)
{
    const ScratchDir dir("matrix-crlf");
    const std::string csv = (dir / "m.csv").string();
    const std::string md = (dir / "m.md").string();
    // Binary mode keeps the \r\n exactly as spelled on every platform.
    std::ofstream(csv, std::ios::binary) << "a,b,size_bytes,loop,run,latency_us\r\n"
                                            "n1,n2,8,1000,1,1.000000\r\nn1,n3,8,1000,1,2.000000\r\n"
                                            "n2,n3,8,1000,1,1.500000\r\n";
    // --repeats 1 matches the single run each pair has in the file, which leaves nothing to
    // measure; hosts of these names need not exist.
    const sweep::test::Finished done = run_tool(
        {"matrix", "--hosts", "n1,n2,n3", "--repeats", "1", "--resume", csv, "--markdown", md}, {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;
    EXPECT_NE(done.stdout_text.find("n1 1.000  2.000*"), std::string::npos)
        << done.stdout_text;  // the figure judged, marked
    const std::vector<std::string> lines = lines_of(read_file(md));
    // Fatal, because the checks below index up to lines[5].
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[0].find("latency-sweep"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[2], "|  | n2 | n3 |");
    EXPECT_EQ(lines[3], "|---:|---:|---:|");
    // Each pair is shown once: n1 has no column, and row n2 leaves the cell under n2 empty. Of
    // 1.000, 1.500 and 2.000 only the largest carries the mark.
    EXPECT_EQ(lines[4], "| n1 | 1.000 | 2.000* |");
    EXPECT_EQ(lines[5], "| n2 |  | 1.500 |");
}

// A resumed file that is not there: said, then a new matrix would start in it (here the stand-in launcher, whose
// placement this tool does not know, stops it before anything runs).
TEST(MatrixFiles, AMissingResumedFileIsSaid)
{
    const ScratchDir dir("matrix-missing");
    const std::string csv = (dir / "m.csv").string();
    const sweep::test::Finished done =
        run_tool({"matrix", "--hosts", "n1,n2", "--resume", csv, "--", STAND_IN_LAUNCHER, "ok"}, {}, matrix_time_limit);
    EXPECT_NE(done.stderr_text.find(csv + " is not there yet: a new matrix starts in it"), std::string::npos)
        << done.stderr_text;
}

struct SameFileCase {
    std::string name;
    std::vector<std::string> options;  // each naming the file
    // The two options as the message names them; the test adds " name the same file".
    std::string said;
};

void PrintTo(const SameFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixSameFileTest : public testing::TestWithParam<SameFileCase> {};

TEST_P(MatrixSameFileTest, IsRefusedBeforeMeasuring)
{
    const SameFileCase c = GetParam();
    const ScratchDir dir("matrix-same-" + c.name);
    const std::string file = (dir / "m").string();
    // The content is a valid and complete matrix for these hosts at --repeats 1, so the refusal
    // has to come from the shared path and not from anything in the file.
    std::ofstream(file) << header << three_hosts;
    std::vector<std::string> args = {"matrix", "--hosts", "n1,n2,n3", "--repeats", "1"};
    // Every option gets the same path: `csv_json` becomes --csv m --json m.
    for (const std::string &option : c.options) {
        args.insert(args.end(), {option, file});
    }
    const sweep::test::Finished done = run_tool(args, {}, matrix_time_limit);
    EXPECT_EQ(done.exit_code, 2);
    EXPECT_NE(done.stderr_text.find(c.said + " name the same file"), std::string::npos) << done.stderr_text;
    EXPECT_EQ(read_file(file), header + three_hosts);
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixSameFileTest,
                         testing::Values(SameFileCase{"csv_json", {"--csv", "--json"}, "--csv and --json"},
                                         SameFileCase{"resume_json", {"--resume", "--json"}, "--resume and --json"},
                                         SameFileCase{
                                             "resume_markdown", {"--resume", "--markdown"}, "--resume and --markdown"}),
                         [](const auto &info) { return info.param.name; });

// The processes whose command line names `dir` (the benchmark copied there), so that the test can wait for the
// job a killed matrix left behind to end.
std::vector<pid_t> processes_naming(const std::string &dir)
{
    // `dir` must be a distinctive path: the match is a plain substring search, an empty string
    // would match every process, and the test below sends SIGKILL to whatever is still returned at
    // the end.
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes; the others, such as /proc/meminfo,
        // have no command line to read.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string cmdline = read_file(entry.path() / "cmdline");
        // The kernel separates the arguments by NUL bytes. A process that has ended but is not yet
        // reaped has an empty command line, so it is not counted as running.
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(dir) != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

TEST(MatrixFiles, KilledTheCsvAndTheJsonHoldEveryCompletedRun)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(3);
    if (cores.size() < 3) {
        GTEST_SKIP() << "needs a three-core matrix; this process may run on fewer cores";
    }
    const ScratchDir dir("matrix-killed");
    const std::string benchmark = (dir / "latency").string();
    // A private copy puts the scratch directory's path on the job's command line, which tells this
    // job from other runs of the same benchmark on the machine.
    std::filesystem::copy_file(LATENCY_BINARY, benchmark);
    std::filesystem::permissions(benchmark, std::filesystem::perms::owner_all);
    const std::string csv = (dir / "m.csv").string();
    const std::string json = (dir / "m.json").string();
    // Three cores make three pairs, and 4 repeats make 12 runs in all. The kill has to land after
    // the fourth and before the last.
    std::vector<std::string> argv{LATENCY_SWEEP_BINARY,
                                  "matrix",
                                  "--cores",
                                  cores[0] + "," + cores[1] + "," + cores[2],
                                  "--repeats",
                                  "4",
                                  "--loop",
                                  "20000",
                                  "--latency",
                                  benchmark,
                                  "--csv",
                                  csv,
                                  "--json",
                                  json,
                                  "--"};
    for (const std::string &word : sweep::test::built_launcher_words()) {
        argv.push_back(word);
    }
    {
        Child matrix(Command{.argv = argv, .time_limit = matrix_time_limit});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Five lines are the header and four completed runs. The deadline keeps a matrix that
        // never gets there from hanging the test; the row count below then fails.
        while (lines_of(read_file(csv)).size() < 5 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the next job is running
        // The signal goes to the tool, not to the job it launched, which is why the job is waited
        // for separately below.
        matrix.signal(SIGKILL);
        // A death by signal is reported the way a shell does it: 128 + 9 = 137.
        EXPECT_EQ(matrix.wait().exit_code, 128 + SIGKILL);
    }
    // The job the killed tool left ends by itself within its run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!processes_naming(dir.path().string()).empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const pid_t pid : processes_naming(dir.path().string())) {
        // Not fatal, so the loop goes on to kill the process and nothing is left running after the
        // test.
        ADD_FAILURE() << "process " << pid << " outlived the killed matrix";
        ::kill(pid, SIGKILL);
    }

    const sweep::CsvTable table = sweep::read_csv(csv);
    ASSERT_GE(table.rows.size(), 4u);
    // With all 12 runs in, the files would show only what a normal end writes, not what survives a
    // kill.
    ASSERT_LT(table.rows.size(), 12u) << "the matrix ended before it was killed";
    const nlohmann::json document = sweep::read_json(json);
    // Equal counts first: a run that reached only one of the files shows here, and the loop below
    // can then index both by the same r.
    ASSERT_EQ(document["runs"].size(), table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const nlohmann::json &run = document["runs"][r];
        EXPECT_EQ(run["a"], table.rows[r][table.column("a")]);
        EXPECT_EQ(run["run"], std::stoi(table.rows[r][table.column("run")]));
        // The run number above must match exactly, but the latency is text in the CSV: rounded to
        // six decimals, as in the rows at the top, it is off by at most 0.0000005.
        EXPECT_NEAR(run["latency_us"].get<double>(), std::stod(table.rows[r][table.column("latency_us")]), 1e-6);
    }
}

}  // namespace
