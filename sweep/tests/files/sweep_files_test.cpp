// What a sweep writes, read back: the CSV row of every size and the JSON with the facts of the run and every
// individual run. The stand-in launcher answers 1 + size/1000 microseconds, so every figure is known.
#include "files/context.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "files/sweep_record.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>

namespace {

using sweep::test::run_tool;
using sweep::test::ScratchDir;
using sweep::test::stand_in;

// The sweep runs once for a whole suite, and the tests only read what it left: the finished
// process in result_ and the files s.csv and s.json in dir_. CsvReadBackTest inherits this setup,
// so gtest runs the sweep again for that suite and replaces both members. A test that changed the
// files would change what the tests after it see.
class FilesTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_.emplace("files");
        result_ = run_tool({"run", "--sizes", "0,1K,4K", "--repeats", "3", "--loop", "50", "--skip", "5", "--label",
                            label, "--csv", (*dir_ / "s.csv").string(), "--json", (*dir_ / "s.json").string(), "--",
                            stand_in, "ok"});
    }
    // It goes in by --label and must come back unchanged from both files.
    static inline const std::string label = "node \"a\", core 1";  // a comma and quotes, to be quoted in the CSV
    // Optional, so that the folder is made when the suite starts and not at static initialization.
    // It stays until the next emplace or the end of the program.
    static inline std::optional<ScratchDir> dir_;
    static inline sweep::test::Finished result_;
};

TEST_F(FilesTest, TheSweepSucceedsAndPrintsATable)
{
    EXPECT_EQ(result_.exit_code, 0) << result_.stderr_text;
    // With 3 runs, the interval from the least to the greatest misses the median only if all three
    // fall on one side of it: 1 - 2 * (1/2)^3 = 0.75.
    EXPECT_NE(result_.stdout_text.find("median CI (75.00%)"), std::string::npos) << result_.stdout_text;
    // 1 + 4096/1000 = 5.096, and every run answers alike, so the three columns agree.
    EXPECT_NE(result_.stdout_text.find("  4 KiB       5.096       5.096       5.096"), std::string::npos)
        << result_.stdout_text;
    // No progress line when standard error is not a terminal: only a line at the end of each of the 3 passes, and
    // the files written.
    EXPECT_EQ(std::count(result_.stderr_text.begin(), result_.stderr_text.end(), '\n'), 4) << result_.stderr_text;
    EXPECT_NE(result_.stderr_text.find("latency-sweep: written: "), std::string::npos) << result_.stderr_text;
    // A carriage return would come from a progress line that redraws itself.
    EXPECT_EQ(result_.stderr_text.find('\r'), std::string::npos) << result_.stderr_text;
    EXPECT_NE(result_.stderr_text.find("latency-sweep: pass 3/3 done: "), std::string::npos) << result_.stderr_text;
}

struct RowCase {
    // Index into both the sizes read back and the raw CSV rows. One index serves for both because
    // no size here fails, so none is left out.
    std::size_t row;
    std::int64_t size;
    double median;
};

void PrintTo(const RowCase &c, std::ostream *os)
{
    *os << c.size << " bytes";
}

class CsvReadBackTest : public FilesTest, public testing::WithParamInterface<RowCase> {};

TEST_P(CsvReadBackTest, RowHoldsTheSummary)
{
    const RowCase c = GetParam();
    const std::vector<sweep::SavedSize> sizes = sweep::read_sweep_csv((*dir_ / "s.csv").string());
    // Must stop the test here: the next line indexes by the row and would run past the end of a
    // shorter list.
    ASSERT_EQ(sizes.size(), 3u);
    const sweep::SavedSize &s = sizes[c.row];
    EXPECT_EQ(s.label, label);
    EXPECT_EQ(s.size, c.size);
    EXPECT_EQ(s.summary.count, 3u);
    // Exact despite the rounding in the file, since the figures have three decimals, as 2.024 = 1
    // + 1024/1000.
    EXPECT_DOUBLE_EQ(s.summary.median, c.median);
    EXPECT_DOUBLE_EQ(s.summary.ci_low, c.median);
    EXPECT_DOUBLE_EQ(s.summary.ci_high, c.median);
    EXPECT_DOUBLE_EQ(s.summary.ci_coverage, 0.75);
    // Loop and skip are not checked through SavedSize but as text in the raw table, found by
    // column name.
    const sweep::CsvTable table = sweep::read_csv((*dir_ / "s.csv").string());
    EXPECT_EQ(table.rows[c.row][table.column("loop")], "50");
    EXPECT_EQ(table.rows[c.row][table.column("skip")], "5");
}

INSTANTIATE_TEST_SUITE_P(Table, CsvReadBackTest,
                         testing::Values(RowCase{0, 0, 1.0}, RowCase{1, 1024, 2.024}, RowCase{2, 4096, 5.096}),
                         [](const auto &info) { return fmt::format("size{}", info.param.size); });

TEST_F(FilesTest, JsonHoldsTheFactsAndEveryRun)
{
    const nlohmann::json d = sweep::read_json((*dir_ / "s.json").string());
    EXPECT_EQ(d["tool"], "latency-sweep");
    EXPECT_EQ(d["status"], "complete");
    EXPECT_EQ(d["label"], label);
    EXPECT_EQ(d["host"], sweep::host_name());
    // The time of the run is not known here, so only the length of the format is checked, 20
    // characters.
    EXPECT_EQ(d["date"].get<std::string>().size(), std::string("2026-01-01T00:00:00Z").size());
    EXPECT_EQ(d["launcher"], nlohmann::json({stand_in, "ok"}));
    EXPECT_EQ(d["launcher_version"], "stand-in launcher 1.0");
    EXPECT_EQ(d["options"]["repeats"], 3);
    EXPECT_EQ(d["options"]["loop"], 50);
    // The sizes are stored in bytes, not as typed: 1K comes back as 1024.
    EXPECT_EQ(d["options"]["sizes"], nlohmann::json({0, 1024, 4096}));
    ASSERT_EQ(d["sizes"].size(), 3u);
    const nlohmann::json &last = d["sizes"][2];
    EXPECT_EQ(last["size_bytes"], 4096);
    ASSERT_EQ(last["runs"].size(), 3u);
    for (const nlohmann::json &run : last["runs"]) {
        EXPECT_DOUBLE_EQ(run["latency_us"].get<double>(), 5.096);
    }
    // Bytes per microsecond are the same number as millions of bytes per second: 4096 / 5.096 is
    // about 803.8.
    EXPECT_DOUBLE_EQ(last["summary"]["bandwidth_mb_s"].get<double>(), 4096 / 5.096);
}

TEST(CsvWriter, EachRowIsOnDiskAtOnce)
{
    const sweep::test::ScratchDir dir("csv-writer");
    const std::string path = (dir / "t.csv").string();
    sweep::CsvWriter writer(path, {"a", "b"});
    // The comma, the quotes and the line break each force quoting, and the break makes this one
    // row span two lines of the file. Reading it as one row shows that a break inside quotes ends
    // no row.
    writer.row({"1", "x,\"y\"\nz"});
    const sweep::CsvTable table = sweep::read_csv(path);  // read while the writer is still open
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][1], "x,\"y\"\nz");
}

}  // namespace
