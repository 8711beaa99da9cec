// The small checks on what a user gives: numbers in options are plain decimals (no "0x10", no spaces on either
// side, no empty --timeout), a refusal names what it refuses (--sizes -1, matrix --repeats 0); numbers in files
// are plain decimals too ("0x1p-1" in a matrix CSV), a CSV with a UTF-8 byte-order mark is read, a JSON read alone
// gets the CSV's size checks, a Markdown cell's backslash cannot split its row, and Open MPI's rankfiles are made
// in TMPDIR and never outlive their tool for long.
#include "export/markdown.hpp"
#include "files/csv.hpp"
#include "runner/rankfile.hpp"
#include "support/markdown.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using sweep::test::run_tool;
using sweep::test::stand_in;
using sweep::test::write_file;

struct OptionCase {
    std::string name;
    std::vector<std::string> args;
    std::string said;  // expected in standard error, after "latency-sweep: "
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

class LooseOption : public testing::TestWithParam<OptionCase> {};

TEST_P(LooseOption, IsRefusedAndNamed)
{
    const OptionCase &c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--", stand_in, "ok"});
    const sweep::test::Finished result = run_tool(args, 30s);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep: " + c.said), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "") << "something was measured";
}

const std::string not_decimal = "is not a whole number in decimal digits";

INSTANTIATE_TEST_SUITE_P(
    Table, LooseOption,
    testing::Values(OptionCase{"repeats_hex", {"run", "--repeats", "0x10"}, "--repeats: '0x10' " + not_decimal},
                    OptionCase{"repeats_space_before", {"run", "--repeats", " 5"}, "--repeats: ' 5' " + not_decimal},
                    OptionCase{"repeats_space_after", {"run", "--repeats", "5 "}, "--repeats: '5 ' " + not_decimal},
                    OptionCase{"skip_hex", {"run", "--skip", "0x10"}, "--skip: '0x10' " + not_decimal},
                    OptionCase{"ab_repeats_hex",
                               {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark,
                                "--repeats", "0x4"},
                               "--repeats: '0x4' " + not_decimal},
                    OptionCase{
                        "timeout_empty", {"run", "--timeout", ""}, "--timeout: takes seconds from 0.001 to 1000000"},
                    OptionCase{"matrix_timeout_empty",
                               {"matrix", "--hosts", "n1,n2", "--timeout", ""},
                               "--timeout: takes seconds from 0.001 to 1000000"},
                    OptionCase{"sizes_negative",
                               {"run", "--sizes", "-1"},
                               "not a size: '-1' (a size is 0 or more; a range is A-B, as 0-4M)"},
                    OptionCase{"matrix_repeats_zero",
                               {"matrix", "--hosts", "n1,n2", "--repeats", "0"},
                               "--repeats: Value 0 not in range 1 to 1000000"}),
    [](const auto &info) { return info.param.name; });

// Leading zeros are a decimal's, not an octal's: --repeats 010 is ten runs.
TEST(LooseOption, LeadingZerosAreDecimal)
{
    const sweep::test::Finished result =
        run_tool({"run", "--sizes", "8", "--repeats", "010", "--loop", "100", "--", stand_in, "ok"}, 30s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("   10\n"), std::string::npos) << result.stdout_text;
}

const std::string sweep_header = "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,"
                                 "ci_high_us,ci_coverage,bandwidth_mb_s\n";
const std::string sweep_row = "a,8,5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,7.2\n";

struct FileCase {
    std::string name;
    std::string file;     // the new side's file name
    std::string text;     // and its text
    std::string refusal;  // after "latency-sweep: FILE"; empty: read, and compared with the base
};

void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmallFileCheck : public testing::TestWithParam<FileCase> {};

TEST_P(SmallFileCheck, IsReadOrRefusedWithTheFile)
{
    const FileCase &c = GetParam();
    const sweep::test::ScratchDir dir("small-file-" + c.name);
    const std::string base = (dir / "base.csv").string();
    const std::string now = (dir / c.file).string();
    write_file(base, sweep_header + sweep_row);
    write_file(now, c.text);
    const sweep::test::Finished result = run_tool({"compare", base, now}, 30s);
    if (c.refusal.empty()) {
        EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
        EXPECT_NE(result.stdout_text.find("    8 B           1.100          1.100   1.000"), std::string::npos)
            << result.stdout_text;
    } else {
        EXPECT_EQ(result.exit_code, 2) << result.stdout_text;
        EXPECT_NE(result.stderr_text.find("latency-sweep: " + now + c.refusal), std::string::npos)
            << result.stderr_text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmallFileCheck,
    testing::Values(
        FileCase{"byte_order_mark", "new.csv", "\xEF\xBB\xBF" + sweep_header + sweep_row, ""},
        FileCase{"hex_figure", "new.csv", sweep_header + "a,8,5,0,1000,10,1.0,0x1p0,1.2,1.0,1.2,0.9375,7.2\n",
                 ":2: '0x1p0' in column median_us is not a number"},
        FileCase{"space_before_figure", "new.csv", sweep_header + "a,8,5,0,1000,10,1.0, 1.1,1.2,1.0,1.2,0.9375,7.2\n",
                 ":2: ' 1.1' in column median_us is not a number"},
        FileCase{"json_size_out_of_range", "new.json",
                 R"({"sizes":[{"size_bytes":4294967296,"runs":[{"run":1,"latency_us":1.1}]}]})",
                 ": sizes[0]: size_bytes 4294967296 is not a message size (0 to 4198400 bytes)"},
        FileCase{"json_run_twice", "new.json",
                 R"({"sizes":[{"size_bytes":8,"runs":[{"run":1,"latency_us":1.1},{"run":1,"latency_us":1.2}]}]})",
                 ": sizes[0] (8 B) run 1: the run is in the file twice"},
        FileCase{"json_size_twice", "new.json",
                 R"({"sizes":[{"size_bytes":8,"runs":[{"run":1,"latency_us":1.1}]},)"
                 R"({"size_bytes":8,"runs":[{"run":1,"latency_us":1.1}]}]})",
                 ": sizes[1]: size 8 B is in the file twice"}),
    [](const auto &info) { return info.param.name; });

// A matrix CSV's figure in hexadecimal is refused as compare's is.
TEST(SmallFileCheck, AMatrixCsvWithAHexFigureIsRefused)
{
    const sweep::test::ScratchDir dir("small-matrix-hex");
    const std::string csv = (dir / "m.csv").string();
    const std::string text = "a,b,size_bytes,loop,run,latency_us,skip\nn1,n2,8,1000,1,0x1p-1,10\n";
    write_file(csv, text);
    // Refused before anything runs; were it not, the launcher would find an ssh that only fails.
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    write_file(bin / "ssh", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/ssh.log\"\nexit 255\n");
    std::filesystem::permissions(bin / "ssh", std::filesystem::perms::owner_all);
    const sweep::test::Finished result = sweep::test::run_tool(
        {"matrix", "--hosts", "n1,n2", "--resume", csv}, {"PATH=" + bin.string() + ":" + std::getenv("PATH")}, 30s);
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(csv + ":2: '0x1p-1' in column latency_us is not a number"), std::string::npos)
        << result.stderr_text;
    EXPECT_EQ(sweep::test::read_file(csv), text);
    EXPECT_FALSE(std::filesystem::exists(bin / "ssh.log")) << "the launcher ran";
}

// A host named c\|d: its cell is one cell of the row, read back as the name.
TEST(MarkdownCell, ABackslashBeforeAPipeCannotSplitTheRow)
{
    EXPECT_EQ(sweep::markdown_cell("c\\|d"), "c\\\\\\|d");
    const std::string text = sweep::markdown_table({"host", "median"}, {false, true}, {{"c\\|d", "1.000"}});
    const sweep::test::MarkdownTable table = sweep::test::parse_markdown(text);
    ASSERT_EQ(table.rows.size(), 1u);
    ASSERT_EQ(table.rows[0].size(), 2u) << text;
    EXPECT_EQ(table.rows[0][0], "c\\|d");
    EXPECT_EQ(table.rows[0][1], "1.000");
}

// TMPDIR is where rankfiles go; each is removed with its Rankfile, and one a killed tool left (its process gone)
// is removed when the next is made, while a running tool's stays.
TEST(Rankfile, IsMadeInTmpdirAndNeverLeftForLong)
{
    const sweep::test::ScratchDir dir("rankfile");
    const char *old = std::getenv("TMPDIR");
    const std::string kept_old = old != nullptr ? old : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);

    // A process that has ended: its id is free (until it is used again, which a test this short does not meet).
    const sweep::test::Finished ended = sweep::test::run({.argv = {"sh", "-c", "echo $$"}});
    ASSERT_TRUE(ended.exited_zero());
    const pid_t gone = std::stoi(ended.stdout_text);
    const auto stale = dir / (sweep::rankfile_prefix(gone) + "abcdef");
    const auto live = dir / (sweep::rankfile_prefix(::getpid()) + "ghijkl");
    write_file(stale, "rank 0=+n0 slot=3\n");
    write_file(live, "rank 0=+n0 slot=4\n");
    std::string path;
    {
        const sweep::Rankfile rankfile;
        path = rankfile.path();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir);
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind(sweep::rankfile_prefix(::getpid()), 0), 0u);
        EXPECT_TRUE(rankfile.write("rank 0=+n0 slot=1\n"));
        EXPECT_EQ(sweep::test::read_file(path), "rank 0=+n0 slot=1\n");
        EXPECT_FALSE(std::filesystem::exists(stale)) << "the file of a tool that is gone was left";
        EXPECT_TRUE(std::filesystem::exists(live)) << "a running tool's file was removed";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    if (old != nullptr) {
        ::setenv("TMPDIR", kept_old.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// Names in the temporary folder that look like a rankfile's but are not one of a process that ended: a process id
// too long for any number (which once aborted every matrix), one beyond a process id, none, 0. Each is a stranger's
// file, left where it is, and never an error.
class StrangersRankfile : public ::testing::TestWithParam<const char *> {};

TEST_P(StrangersRankfile, IsLeftAloneWithoutAnError)
{
    const sweep::test::ScratchDir dir("stranger");
    const auto stranger = dir / GetParam();
    write_file(stranger, "not ours\n");
    EXPECT_NO_THROW(sweep::remove_stale_rankfiles(dir.path().string()));
    EXPECT_TRUE(std::filesystem::exists(stranger));
}

INSTANTIATE_TEST_SUITE_P(Names, StrangersRankfile,
                         ::testing::Values("latency-sweep-rankfile-99999999999999999999-x",
                                           "latency-sweep-rankfile-18446744073709551617-x",
                                           "latency-sweep-rankfile-4294967297-x", "latency-sweep-rankfile--x",
                                           "latency-sweep-rankfile-0-x", "latency-sweep-rankfile-12"));

}  // namespace
