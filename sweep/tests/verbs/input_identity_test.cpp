// compare's and plot's inputs as files, not names: an output that is an input, or the CSV or JSON read with one, is
// refused before anything is written; compare refuses one sweep given twice (by another name, a link, the JSON
// read with its CSV, or a copy) and a file that is not a sweep of run (an ab file). All by the real
// binary, on sweeps of the stand-in launcher.
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::stand_in;
using sweep::test::write_file;

// In `dir`: sweeps a and b (CSV and JSON each, of different labels) and an ab file (ab.csv, ab.json), each made by
// the tool.
void make_inputs(const fs::path &dir)
{
    for (const char *name : {"a", "b"}) {
        const std::string stem = (dir / name).string();
        const sweep::test::Finished made =
            run_tool({"run", "--sizes", "8,16", "--repeats", "5", "--loop", "10", "--label", name, "--csv",
                      stem + ".csv", "--json", stem + ".json", "--", stand_in, "ok"});
        ASSERT_EQ(made.exit_code, 0) << made.stderr_text;
    }
    const sweep::test::Finished ab =
        run_tool({"ab", "--sizes", "8", "--repeats", "2", "--loop", "10", "--base-latency", sweep::test::benchmark,
                  "--new-latency", sweep::test::benchmark, "--csv", (dir / "ab.csv").string(), "--json",
                  (dir / "ab.json").string(), "--", stand_in, "ok"});
    ASSERT_NE(ab.exit_code, 2) << ab.stderr_text;
}

struct InputCase {
    std::string name;
    std::vector<std::string> args;  // DIR/ is the test's folder; LAUNCHER the built launcher's words
    std::string said;               // in standard error, DIR/ replaced
};

void PrintTo(const InputCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedInputs : public testing::TestWithParam<InputCase> {};

// Exit 2 with the reason, nothing on standard output, and every file in the folder as it was.
TEST_P(RefusedInputs, BeforeAnythingIsWritten)
{
    const InputCase &c = GetParam();
    const sweep::test::ScratchDir dir("input-identity-" + c.name);
    make_inputs(dir);
    fs::create_symlink(dir / "b.csv", dir / "link-to-b.csv");
    fs::create_symlink(dir / "a.csv", dir / "a-picture.svg");
    fs::create_hard_link(dir / "a.json", dir / "hard-a.json");
    fs::copy_file(dir / "a.csv", dir / "copy.csv");
    fs::copy_file(dir / "a.json", dir / "copy.json");
    write_file(dir / "data.svg", "<svg/>\n");
    write_file(dir / "hosts.txt", "node-a\nnode-b\nnode-c\n");
    fs::create_symlink(dir / "hosts.txt", dir / "hosts-link.txt");
    fs::create_hard_link(dir / "hosts.txt", dir / "hard-hosts.txt");
    std::map<fs::path, std::string> before;
    for (const auto &entry : fs::directory_iterator(dir)) {
        before[entry.path()] = read_file(entry.path());
    }
    const auto placed = [&](std::string text) {
        for (std::size_t at; (at = text.find("DIR/")) != std::string::npos;) {
            text.replace(at, 4, dir.string() + "/");
        }
        return text;
    };
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
        if (arg == "LAUNCHER") {
            const std::vector<std::string> words = sweep::test::built_launcher_words();
            args.insert(args.end(), words.begin(), words.end());
        } else {
            args.push_back(placed(arg));
        }
    }
    const sweep::test::Finished result = run_tool(args, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(placed(c.said)), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "");
    for (const auto &[path, text] : before) {
        EXPECT_EQ(read_file(path), text) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    OutputIsAnInput, RefusedInputs,
    testing::Values(InputCase{"MarkdownOverTheJsonBesideBase",
                              {"compare", "DIR/a.csv", "DIR/b.csv", "--markdown", "DIR/a.json"},
                              "--markdown DIR/a.json is the JSON beside the input BASE DIR/a.csv, read with it"},
                    InputCase{"MarkdownOverNew",
                              {"compare", "DIR/a.csv", "DIR/b.csv", "--markdown", "DIR/./b.csv"},
                              "--markdown DIR/./b.csv is the input NEW DIR/b.csv"},
                    InputCase{"MarkdownThroughALink",
                              {"compare", "DIR/a.csv", "DIR/b.csv", "--markdown", "DIR/link-to-b.csv"},
                              "--markdown DIR/link-to-b.csv is the input NEW DIR/b.csv"},
                    InputCase{"MarkdownOverAHardLink",
                              {"compare", "DIR/a.csv", "DIR/b.csv", "--markdown", "DIR/hard-a.json"},
                              "--markdown DIR/hard-a.json is the JSON beside the input BASE DIR/a.csv"},
                    InputCase{"PlotOverItsInput",
                              {"plot", "DIR/data.svg", "-o", "DIR/data.svg"},
                              "-o DIR/data.svg is the input DIR/data.svg"},
                    InputCase{"PlotThroughALink",
                              {"plot", "DIR/a.csv", "-o", "DIR/a-picture.svg"},
                              "-o DIR/a-picture.svg is the input DIR/a.csv"}),
    [](const auto &info) { return info.param.name; });

// matrix's hosts come from its --hostfile: no output may be that file, by whatever name (a hosts.csv beside
// hosts.txt is another file and may be written, DistinctInputs below).
INSTANTIATE_TEST_SUITE_P(
    OutputIsTheHostfile, RefusedInputs,
    testing::Values(
        InputCase{"Csv",
                  {"matrix", "--hostfile", "DIR/hosts.txt", "--csv", "DIR/hosts.txt", "--", "LAUNCHER"},
                  "--csv DIR/hosts.txt is the input --hostfile DIR/hosts.txt"},
        InputCase{"JsonThroughALink",
                  {"matrix", "--hostfile", "DIR/hosts.txt", "--json", "DIR/hosts-link.txt", "--", "LAUNCHER"},
                  "--json DIR/hosts-link.txt is the input --hostfile DIR/hosts.txt"},
        InputCase{"MarkdownByAnotherSpelling",
                  {"matrix", "--hostfile", "DIR/hosts.txt", "--markdown", "DIR/./hosts.txt", "--", "LAUNCHER"},
                  "--markdown DIR/./hosts.txt is the input --hostfile DIR/hosts.txt"},
        InputCase{"SummaryOverAHardLink",
                  {"matrix", "--hostfile", "DIR/hosts.txt", "--summary", "DIR/hard-hosts.txt", "--", "LAUNCHER"},
                  "--summary DIR/hard-hosts.txt is the input --hostfile DIR/hosts.txt"}),
    [](const auto &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    OneSweepTwice, RefusedInputs,
    testing::Values(InputCase{"SameNameTwice",
                              {"compare", "--base", "DIR/a.csv", "--base", "DIR/a.csv", "--new", "DIR/b.csv"},
                              "BASE DIR/a.csv and BASE DIR/a.csv are one sweep (DIR/a.csv twice)"},
                    InputCase{"AnotherSpelling",
                              {"compare", "--base", "DIR/a.csv", "--base", "DIR/./a.csv", "--new", "DIR/b.csv"},
                              "are one sweep (DIR/a.csv is DIR/./a.csv)"},
                    InputCase{"ACopy",
                              {"compare", "--base", "DIR/a.csv", "--base", "DIR/copy.csv", "--new", "DIR/b.csv"},
                              "are one sweep (DIR/a.json and DIR/copy.json hold the same bytes)"},
                    InputCase{"TheCsvAndItsJson",
                              {"compare", "DIR/a.csv", "DIR/a.json"},
                              "BASE DIR/a.csv and NEW DIR/a.json are one sweep (DIR/a.json twice)"},
                    InputCase{"BothSidesOneFile",
                              {"compare", "DIR/b.csv", "DIR/link-to-b.csv"},
                              "are one sweep (DIR/b.csv is DIR/link-to-b.csv)"}),
    [](const auto &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(NotASweep, RefusedInputs,
                         testing::Values(InputCase{"AbJson",
                                                   {"compare", "DIR/ab.json", "DIR/b.csv"},
                                                   "DIR/ab.json: the file of 'ab', not a sweep of run"},
                                         InputCase{"AbCsv",
                                                   {"compare", "DIR/a.csv", "DIR/ab.csv"},
                                                   "DIR/ab.csv: the file of 'ab', not a sweep of run"}),
                         [](const auto &info) { return info.param.name; });

// Two distinct sweeps, and a Markdown file of its own, are compared as before.
TEST(DistinctInputs, AreCompared)
{
    const sweep::test::ScratchDir dir("input-identity-distinct");
    make_inputs(dir);
    const sweep::test::Finished result = run_tool(
        {"compare", (dir / "a.csv").string(), (dir / "b.csv").string(), "--markdown", (dir / "table.md").string()});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(fs::exists(dir / "table.md"));
}

// A matrix's outputs named after its hostfile (hosts.csv, hosts.json beside hosts.txt) are files of their own:
// not refused as the hostfile.
TEST(DistinctInputs, OutputsBesideTheHostfileAreTheirOwn)
{
    const sweep::test::ScratchDir dir("input-identity-hostfile");
    write_file(dir / "hosts.txt", "node-a\nnode-b\n");
    const sweep::test::Finished result =
        run_tool({"matrix", "--hostfile", (dir / "hosts.txt").string(), "--csv", (dir / "hosts.csv").string(), "--json",
                  (dir / "hosts.json").string(), "--", stand_in, "ok"},
                 std::chrono::seconds(60));
    EXPECT_EQ(result.stderr_text.find("is the input --hostfile"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(read_file(dir / "hosts.txt"), "node-a\nnode-b\n");
}

}  // namespace
