// A cluster's matrix after the measuring: a few hundred hosts, every pair already in the resumed file (nothing is
// launched), read back, judged once and reported with every file in a time near-linear in the pairs (a search
// through every pair for each cell of the table, as before, took minutes here), the per-node summary in place of
// the grid, and a signal ending the tool at once at every step, the files as complete as they were.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

namespace {

using namespace std::chrono_literals;
using sweep::test::ScratchDir;

// A matrix CSV of `nodes` hosts node001..., every pair with `repeats` runs around 1.5 us (a spread of a few percent,
// the same each time), the pairs of host `slow` (from 1) 0.6 us slower; and the hostfile of its nodes.
void write_matrix(const ScratchDir &dir, int nodes, int repeats, int slow)
{
    std::ofstream hosts(dir / "hosts");
    std::ofstream csv(dir / "m.csv");
    csv << "a,b,size_bytes,loop,run,latency_us,skip\n";
    unsigned state = 12345;
    for (int i = 1; i <= nodes; ++i) {
        hosts << fmt::format("node{:03}\n", i);
        for (int j = i + 1; j <= nodes; ++j) {
            for (int k = 1; k <= repeats; ++k) {
                state = state * 1103515245u + 12345u;
                const double spread = 0.97 + 0.06 * static_cast<double>((state >> 8) % 1000) / 1000.0;
                const double figure = 1.5 * spread + (i == slow || j == slow ? 0.6 : 0.0);
                csv << fmt::format("node{:03},node{:03},8,10000,{},{:.6f},10\n", i, j, k, figure);
            }
        }
    }
}

std::vector<std::string> matrix_words(const ScratchDir &dir, int repeats)
{
    return {"matrix", "--hostfile", (dir / "hosts").string(), "--repeats", std::to_string(repeats), "--loop",
            "10000",  "--resume",   (dir / "m.csv").string()};
}

std::size_t count_lines(const std::string &text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// 400 hosts, 79,800 pairs, 239,400 runs: about a second here, and a minute or more with a search per cell.
TEST(MatrixScale, FourHundredHostsAreReportedInSecondsWithEveryFile)
{
    const ScratchDir dir("matrix-scale");
    const int nodes = 400, repeats = 3, slow = 134;
    write_matrix(dir, nodes, repeats, slow);
    std::vector<std::string> args = matrix_words(dir, repeats);
    const std::string json = (dir / "m.json").string(), markdown = (dir / "m.md").string();
    const std::string summary = (dir / "s.csv").string();
    for (const std::string word : {"--json", json.c_str(), "--markdown", markdown.c_str(), "--summary", summary.c_str(),
                                   "--", MPIEXEC_EXECUTABLE_PATH}) {
        args.push_back(word);
    }
    const sweep::test::Finished result = sweep::test::run_tool(args, 120s);
    ASSERT_TRUE(result.exited_zero()) << result.why() << "\n" << result.stderr_text;
    EXPECT_LT(result.wall.count(), 30.0) << "a per-cell search takes minutes here";

    const std::string pairs = std::to_string(nodes - 1);
    EXPECT_NE(result.stdout_text.find("Stands out: host node134 (in " + pairs + " of its " + pairs + " pairs)."),
              std::string::npos)
        << result.stdout_text.substr(result.stdout_text.size() - 2000);
    EXPECT_NE(result.stdout_text.find("Pairs: 399 slow, 79401 typical, 0 unclear of 79800."), std::string::npos);
    // A row per host and the report, not a grid of 400 columns; the list of slow pairs cut short.
    EXPECT_LT(count_lines(result.stdout_text), static_cast<std::size_t>(nodes) + 40);
    EXPECT_NE(result.stdout_text.find("... and 379 more slow pairs"), std::string::npos);
    // The slow host's row: its 399 pairs, its typical figure 0.6 us above the others', all its pairs slow.
    const std::size_t row = result.stdout_text.find("\n  node134 ");
    ASSERT_NE(row, std::string::npos);
    std::istringstream fields(result.stdout_text.substr(row + 1, result.stdout_text.find('\n', row + 1) - row - 1));
    std::string name, mark;
    int measured = 0, slow_pairs = 0, unclear = 0;
    double typical = 0.0;
    fields >> name >> measured >> typical >> slow_pairs >> unclear >> mark;
    EXPECT_EQ(measured, 399);
    EXPECT_NEAR(typical, 2.1, 0.05);
    EXPECT_EQ(slow_pairs, 399);
    EXPECT_EQ(unclear, 0);
    EXPECT_EQ(mark, "yes");

    const sweep::CsvTable table = sweep::read_csv(summary);
    EXPECT_EQ(table.rows.size(), 79800u);
    const nlohmann::json document = sweep::read_json(json);
    EXPECT_EQ(document["runs"].size(), 239400u);
    EXPECT_EQ(document["pairs"].size(), 79800u);
    EXPECT_EQ(document["verdicts"]["slow"], 399);
    EXPECT_EQ(document["verdicts"]["slow_nodes"][0]["node"], "node134");
    const std::string md = sweep::test::read_file(markdown);
    EXPECT_NE(md.find("| host | pairs | typical_us | slow | unclear | stands out |"), std::string::npos);
    EXPECT_NE(md.find(fmt::format("| node134 | 399 | {:.3f} | 399 | 0 | yes |", typical)), std::string::npos);
    EXPECT_LT(count_lines(md), static_cast<std::size_t>(nodes) + 60);

    // Its JSON resumed in turn: the same judgement, as fast.
    std::vector<std::string> again = matrix_words(dir, repeats);
    again.back() = json;
    again.push_back("--");
    again.push_back(MPIEXEC_EXECUTABLE_PATH);
    const sweep::test::Finished resumed = sweep::test::run_tool(again, 120s);
    ASSERT_TRUE(resumed.exited_zero()) << resumed.why() << "\n" << resumed.stderr_text;
    EXPECT_LT(resumed.wall.count(), 60.0);
    EXPECT_NE(resumed.stdout_text.find("Pairs: 399 slow, 79401 typical, 0 unclear of 79800."), std::string::npos);
}

struct SignalCase {
    std::string name;
    int signal;
    std::string step;  // "reading": as the resumed file is read; "reporting": once the files are open
};

class MatrixScaleSignal : public testing::TestWithParam<SignalCase> {};

// 600 hosts (539,100 runs, a few seconds of reading and reporting): signalled while it reads the resumed file, or
// while it reports, the tool ends within a second or so, 130, and the resumed file is as it was.
TEST_P(MatrixScaleSignal, EndsTheToolAtOnceTheFilesAsTheyWere)
{
    const SignalCase &c = GetParam();
    const ScratchDir dir("matrix-scale-signal-" + c.name);
    write_matrix(dir, 600, 3, 200);
    const std::string csv_before = sweep::test::read_file(dir / "m.csv");
    std::vector<std::string> args = matrix_words(dir, 3);
    const std::string json = (dir / "m.json").string(), summary = (dir / "s.csv").string();
    for (const std::string word :
         {"--json", json.c_str(), "--summary", summary.c_str(), "--", MPIEXEC_EXECUTABLE_PATH}) {
        args.push_back(word);
    }
    sweep::test::Child tool(sweep::test::tool_command(args, {}, 120s));
    ASSERT_TRUE(tool.started());
    // The locks are taken just before the resumed file is read; the JSON is made once it has been read.
    const std::filesystem::path sign = c.step == "reading" ? dir / "m.csv.lock" : dir / "m.json";
    ASSERT_TRUE(sweep::test::wait_until([&] { return std::filesystem::exists(sign); }, 60s));
    const auto signalled = std::chrono::steady_clock::now();
    tool.signal(c.signal);
    const sweep::test::Finished result = tool.wait();
    const std::chrono::duration<double> after = std::chrono::steady_clock::now() - signalled;

    if (result.exited_zero()) {
        GTEST_SKIP() << "the tool was done before the signal reached it (" << c.step << ")";
    }
    EXPECT_EQ(result.exit_code, 130) << result.why() << "\n" << result.stderr_text;
    EXPECT_LT(after.count(), 3.0) << "the signal waited for the work to end";
    EXPECT_NE(result.stderr_text.find("latency-sweep: interrupted while " + c.step), std::string::npos)
        << result.stderr_text;
    EXPECT_EQ(sweep::test::read_file(dir / "m.csv"), csv_before) << "the resumed file changed";
    if (std::filesystem::exists(json)) {
        EXPECT_NO_THROW(sweep::read_json(json)) << "the JSON is whole";
    }
    if (std::filesystem::exists(summary)) {
        EXPECT_NO_THROW(sweep::read_csv(summary)) << "the summary is whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixScaleSignal,
                         testing::Values(SignalCase{"ReadingSIGTERM", SIGTERM, "reading"},
                                         SignalCase{"ReportingSIGINT", SIGINT, "reporting"},
                                         SignalCase{"ReportingSIGTERM", SIGTERM, "reporting"}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
