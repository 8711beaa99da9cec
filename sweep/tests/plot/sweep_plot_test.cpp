// `plot` draws real pictures through gnuplot: the sweep picture and its script's settings, the timeline of a
// sweep's runs, text that must stay text, and an old picture kept when a new one cannot be drawn.
#include "plot/ab_plot.hpp"
#include "plot/gnuplot.hpp"
#include "plot/sweep_plot.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

using sweep::test::read_file;
using sweep::test::run_tool;
using sweep::test::write_file;

const std::string header =
    "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_coverage,"
    "bandwidth_mb_s\n";

std::string sweep_csv(const std::string &label)
{
    std::string text = header;
    for (const char *row :
         {",0,5,0,1000,10,0.2,0.25,0.3,0.2,0.3,0.9375,0\n", ",8,5,0,1000,10,0.2,0.26,0.3,0.2,0.3,0.9375,30.7\n",
          ",1024,5,0,1000,10,0.5,0.6,0.7,0.5,0.7,0.9375,1700\n",
          ",1048576,5,0,100,10,90,100,120,90,120,0.9375,10485\n"}) {
        text += sweep::csv_field(label) + row;
    }
    return text;
}

// The JSON run writes beside the CSV: its context and every run (start times when `started`).
nlohmann::json sweep_json(bool started)
{
    nlohmann::json d = {{"date", "2026-12-22T07:15:17Z"},
                        {"host", "vm"},
                        {"label", "vm"},
                        {"launcher_version", "HYDRA 4.0.2"},
                        {"mpi_library", "MPICH Version:      4.0.2\nMPICH Release date: Thu May 19 2022\n"},
                        {"rank_cores", {2, 3}},
                        {"options", {{"repeats", 5}}},
                        {"status", "complete"}};
    d["sizes"] = nlohmann::json::array();
    const std::int64_t sizes[] = {0, 8, 1024, 1048576};
    const double base[] = {0.25, 0.26, 0.6, 100.0};
    for (std::size_t k = 0; k < 4; ++k) {
        nlohmann::json runs = nlohmann::json::array();
        for (int run = 1; run <= 5; ++run) {
            nlohmann::json item = {{"run", run}, {"latency_us", base[k] * (run % 2 ? 1.0 : 2.5)}, {"wall_s", 0.1}};
            if (started) {
                item["started_s"] = (run - 1) * 0.4 + 0.1 * static_cast<double>(k);
            }
            runs.push_back(item);
        }
        d["sizes"].push_back({{"size_bytes", sizes[k]}, {"label", "vm"}, {"runs", runs}});
    }
    return d;
}

using sweep::test::gnuplot_present;

// A PNG's width and height, from its header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string &bytes)
{
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
        }
        return v;
    };
    return {word(16), word(20)};
}

class PlotTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (!gnuplot_present()) {
            GTEST_SKIP() << "gnuplot is not installed";
        }
    }
};

TEST_P(PlotTest, WritesAWholePicture)
{
    const sweep::test::ScratchDir dir("plot-" + GetParam());
    write_file(dir / "a.csv", sweep_csv("old_mpi"));
    write_file(dir / "b.csv", sweep_csv("new_mpi"));
    const auto picture = dir / ("p." + GetParam());
    const sweep::test::Finished result =
        run_tool({"plot", (dir / "a.csv").string(), (dir / "b.csv").string(), "-o", picture.string()});
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string bytes = read_file(picture);
    ASSERT_TRUE(sweep::picture_complete(GetParam(), bytes));
    EXPECT_FALSE(std::filesystem::exists(picture.string() + ".tmp"));
    if (GetParam() == "png") {
        EXPECT_EQ(png_size(bytes), std::make_pair(std::uint32_t{1200}, std::uint32_t{800}));
    } else {
        for (const char *text : {"old_mpi", "new_mpi", "one-way latency (µs)", "message size (bytes)",
                                 "0 B is left out of the log axis"}) {
            EXPECT_NE(bytes.find(text), std::string::npos) << text;
        }
    }
}

TEST_P(PlotTest, TimelineOfASweepsRuns)
{
    for (const bool started : {true, false}) {
        const sweep::test::ScratchDir dir("timeline-" + GetParam() + (started ? "-started" : "-order"));
        write_file(dir / "s.json", sweep_json(started).dump());
        const auto picture = dir / ("t." + GetParam());
        const sweep::test::Finished result =
            run_tool({"plot", "--timeline", (dir / "s.json").string(), "--sizes", "8,1K", "-o", picture.string()});
        ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
        const std::string bytes = read_file(picture);
        EXPECT_TRUE(sweep::picture_complete(GetParam(), bytes));
        if (GetParam() == "svg") {
            EXPECT_NE(bytes.find("1 KiB"), std::string::npos);
            EXPECT_EQ(bytes.find("1 MiB"), std::string::npos);  // not among the sizes named
            EXPECT_EQ(bytes.find("estimated from the run order") == std::string::npos, started);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlotTest, testing::Values("svg", "png"), [](const auto &info) { return info.param; });

// Text from a file or the command line that would end a gnuplot command and start another one (gnuplot runs
// `! command` in a shell). Each case draws a picture and must leave no trace of the command.
struct UnsafeTextCase {
    std::string name;
    std::string csv_label;             // the label column of the CSV
    std::vector<std::string> options;  // more options for plot
    std::string picture;               // the picture's file name
};

void PrintTo(const UnsafeTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnsafeTextTest : public testing::TestWithParam<UnsafeTextCase> {};

std::string marker(const std::string &name)
{
    return (std::filesystem::temp_directory_path() /
            ("latency-sweep-marker-" + name + "-" + std::to_string(::getpid())))
        .string();
}

TEST_P(UnsafeTextTest, StaysText)
{
    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const UnsafeTextCase c = GetParam();
    const sweep::test::ScratchDir dir("unsafe-" + c.name);
    const std::string mark = marker(c.name);
    std::filesystem::remove(mark);
    // A file name holds no '/': there the command names the marker from the folder gnuplot runs in.
    const std::string mark_here = std::filesystem::path(mark).filename().string();
    const auto with_mark = [&](std::string text, const std::string &name) {
        for (auto at = text.find("MARK"); at != std::string::npos; at = text.find("MARK")) {
            text.replace(at, 4, name);
        }
        return text;
    };
    write_file(dir / "a.csv", sweep_csv(with_mark(c.csv_label, mark)));
    const auto picture = dir / with_mark(c.picture, mark_here);
    std::vector<std::string> args = {"plot", (dir / "a.csv").string(), "-o", picture.string()};
    for (const std::string &option : c.options) {
        args.push_back(with_mark(option, mark));
    }
    const sweep::test::Finished result = run_tool(args);
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(sweep::picture_complete("svg", read_file(picture)));
    EXPECT_FALSE(std::filesystem::exists(mark)) << "gnuplot ran a command from " << c.name;
    EXPECT_FALSE(std::filesystem::exists(mark_here)) << "gnuplot ran a command from " << c.name;
    std::filesystem::remove(mark);
    std::filesystem::remove(mark_here);
}

INSTANTIATE_TEST_SUITE_P(Table, UnsafeTextTest,
                         testing::Values(UnsafeTextCase{"CsvLabel", "x\n! touch MARK\n", {}, "p.svg"},
                                         UnsafeTextCase{
                                             "CsvLabelQuote", "x' ; system('touch MARK') ; print '", {}, "p.svg"},
                                         UnsafeTextCase{"CsvLabelCarriageReturn", "x\r! touch MARK\r", {}, "p.svg"},
                                         UnsafeTextCase{"LabelOption", "x", {"--label", "y\n! touch MARK\n"}, "p.svg"},
                                         UnsafeTextCase{"OutputPath", "x", {}, "p\n! touch MARK\n.svg"}),
                         [](const auto &info) { return info.param.name; });

// A file gnuplot has nothing to draw from is refused before gnuplot runs, and the old picture stays.
TEST(Plot, NoDataRowKeepsTheOldPicture)
{
    const sweep::test::ScratchDir dir("plot-empty");
    write_file(dir / "empty.csv", header);
    write_file(dir / "p.svg", "the old picture");
    const sweep::test::Finished result =
        run_tool({"plot", (dir / "empty.csv").string(), "-o", (dir / "p.svg").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("empty.csv: no size with a figure"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(read_file(dir / "p.svg"), "the old picture");
}

// gnuplot failing on a script (here one it cannot parse) leaves the old picture as it was.
TEST(Plot, FailedDrawingKeepsTheOldPicture)
{
    if (!gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("plot-failed");
    write_file(dir / "p.png", "the old picture");
    std::ostringstream err;
    const sweep::ExitStatus status = sweep::draw_with_gnuplot(
        sweep::terminal_line("png", 200, 100, 10) + "plot nonsense(\n", (dir / "p.png").string(), err);
    EXPECT_EQ(status, sweep::ExitStatus::picture_failed);
    EXPECT_NE(err.str().find("left as it was"), std::string::npos) << err.str();
    EXPECT_EQ(read_file(dir / "p.png"), "the old picture");
}

// The sweep picture's script: the key inside its box, the subtitle and the default label from the JSON beside the
// CSV (not the host name), the note on 0 B, the grid; text never read as markup.
TEST(PlotScript, SubtitleLegendAndLabel)
{
    const sweep::test::ScratchDir dir("plot-script");
    write_file(dir / "s.csv", sweep_csv("vm"));
    write_file(dir / "s.json", sweep_json(true).dump());
    const sweep::SavedSweep saved = sweep::read_saved_sweep((dir / "s.csv").string());
    ASSERT_TRUE(saved.has_runs());
    sweep::PlotSeries series;
    series.sizes = saved.sizes;
    series.facts = sweep::facts_of(saved);
    series.label = sweep::series_label(saved, "");
    EXPECT_EQ(series.label, "MPICH 4.0.2, cores 2,3");
    EXPECT_EQ(sweep::series_label(saved, "given"), "given");
    const std::string script = sweep::plot_script({series}, "svg");
    for (const char *setting :
         {"set key top left Left reverse box", "noenhanced", "'MPICH 4.0.2, cores 2,3, 5 runs per size, 2026-12-22'",
          "0 B is left out of the log axis (its median: 0.25 µs)", "set grid", "set tmargin"}) {
        EXPECT_NE(script.find(setting), std::string::npos) << setting << "\n" << script;
    }
    EXPECT_EQ(script.find("set output"), std::string::npos);  // the picture comes back on standard output
}

// Launcher words of the user's own leave the cores unknown (null in the JSON): the subtitle leaves them out
// rather than printing "null".
TEST(PlotScript, UnknownCoresAreLeftOut)
{
    const sweep::test::ScratchDir dir("plot-null-cores");
    write_file(dir / "s.csv", sweep_csv("vm"));
    nlohmann::json d = sweep_json(true);
    d.erase("rank_cores");
    d["cores"] = nullptr;
    write_file(dir / "s.json", d.dump());
    const sweep::SavedSweep saved = sweep::read_saved_sweep((dir / "s.csv").string());
    sweep::PlotSeries series;
    series.sizes = saved.sizes;
    series.facts = sweep::facts_of(saved);
    series.label = sweep::series_label(saved, "");
    EXPECT_EQ(series.facts.cores, "");
    const std::string script = sweep::plot_script({series}, "svg");
    EXPECT_EQ(script.find("null"), std::string::npos) << script;
}

TEST(PlotScript, QuotedTextIsOneString)
{
    EXPECT_EQ(sweep::gnuplot_quoted("it's"), "'it''s'");
    EXPECT_EQ(sweep::gnuplot_quoted("a\nb\rc\td\x7f"), "'a b c d '");
}

TEST(Plot, WithoutGnuplotSaysSo)
{
    const sweep::test::ScratchDir dir("plot-missing");
    write_file(dir / "a.csv", sweep_csv("x"));
    sweep::test::Command request;
    request.argv = {"/usr/bin/env",           "PATH=" + (dir / "no-such-folder").string(),
                    sweep::test::tool,        "plot",
                    (dir / "a.csv").string(), "-o",
                    (dir / "p.svg").string()};
    const sweep::test::Finished result = sweep::test::run(request);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.stderr_text.find("gnuplot is not installed"), std::string::npos) << result.stderr_text;
}

TEST(Plot, RefusesAnUnknownPictureType)
{
    const sweep::test::ScratchDir dir("plot-type");
    write_file(dir / "a.csv", sweep_csv("x"));
    const sweep::test::Finished result = run_tool({"plot", (dir / "a.csv").string(), "-o", (dir / "p.pdf").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.stderr_text.find("must end in .svg or .png"), std::string::npos) << result.stderr_text;
}

// A sweep of `count` sizes (1, 2, 4, ... bytes), two runs each, their starts recorded.
sweep::SavedSweep sweep_of_sizes(std::size_t count)
{
    sweep::SavedSweep saved;
    saved.path = "s.csv";
    saved.json_path = "s.json";
    for (std::size_t i = 0; i < count; ++i) {
        for (int run = 1; run <= 2; ++run) {
            sweep::RunRecord record;
            record.index = run;
            record.started_s = static_cast<double>(i * 2 + static_cast<std::size_t>(run));
            record.result.latency_us = 1.0 + static_cast<double>(i);
            saved.runs[std::int64_t{1} << i].push_back(record);
        }
    }
    return saved;
}

struct TimelineCase {
    std::string name;
    std::size_t sizes;                // in the sweep
    std::vector<std::int64_t> asked;  // --sizes
    std::vector<std::string> series;  // the titles drawn, in order
    std::string key;                  // the key's title
};

void PrintTo(const TimelineCase &c, std::ostream *os)
{
    *os << c.name;
}

class TimelineSeriesTest : public testing::TestWithParam<TimelineCase> {};

// By default a few sizes spread over the sweep, the smallest and the largest among them, and the key says how
// many of how many; the sizes asked for are drawn as asked.
TEST_P(TimelineSeriesTest, DrawsAFewSizesByDefault)
{
    const TimelineCase &c = GetParam();
    const std::string script = sweep::timeline_script(sweep_of_sizes(c.sizes), c.asked, "svg");
    std::vector<std::string> titles;
    for (std::size_t at = script.find("with linespoints"); at != std::string::npos;
         at = script.find("with linespoints", at + 1)) {
        const std::size_t title = script.find(" title '", at) + 8;
        titles.push_back(script.substr(title, script.find('\'', title) - title));
    }
    EXPECT_EQ(titles, c.series);
    EXPECT_NE(script.find("title '" + c.key + "'\n"), std::string::npos) << c.key;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimelineSeriesTest,
    testing::Values(
        TimelineCase{
            "TwentyFourSizes", 24, {}, {"1 B", "256 B", "32 KiB", "8 MiB"}, "size (4 of 24; --sizes for others)"},
        TimelineCase{"FiveSizes", 5, {}, {"1 B", "2 B", "8 B", "16 B"}, "size (4 of 5; --sizes for others)"},
        TimelineCase{"FourSizes", 4, {}, {"1 B", "2 B", "4 B", "8 B"}, "size"},
        TimelineCase{"OneSize", 1, {}, {"1 B"}, "size"},
        TimelineCase{"AskedFor", 24, {8, 1024, 4, 16, 32}, {"8 B", "1 KiB", "4 B", "16 B", "32 B"}, "size"}),
    [](const auto &info) { return info.param.name; });

struct AbAxisCase {
    std::string name;
    std::vector<double> ratios;  // one size each
    std::string range;           // the y range set
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void PrintTo(const AbAxisCase &c, std::ostream *os)
{
    *os << c.name;
}

class AbAxisTest : public testing::TestWithParam<AbAxisCase> {};

// The ab picture's axis holds the bands and the thresholds, but one size far off does not squash the rest flat:
// past 6 thresholds from 1 the axis is clipped, and the size beyond sits at its edge with its ratio.
TEST_P(AbAxisTest, KeepsTheBandReadable)
{
    sweep::SavedAb saved;
    for (std::size_t i = 0; i < GetParam().ratios.size(); ++i) {
        sweep::SavedRatio ratio;
        ratio.size = std::int64_t{8} << i;
        ratio.comparison.pairs = 10;
        ratio.comparison.ratio = GetParam().ratios[i];
        ratio.comparison.ratio_low = GetParam().ratios[i] * 0.99;
        ratio.comparison.ratio_high = GetParam().ratios[i] * 1.01;
        saved.sizes.push_back(ratio);
    }
    const std::string script = sweep::ab_plot_script(saved, "ab.svg");
    EXPECT_NE(script.find("set yrange [" + GetParam().range + "]\n"), std::string::npos) << script;
    for (const std::string &text : GetParam().present) {
        EXPECT_NE(script.find(text), std::string::npos) << text;
    }
    for (const std::string &text : GetParam().absent) {
        EXPECT_EQ(script.find(text), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AbAxisTest,
    testing::Values(AbAxisCase{"WithinTheBand", {1.0, 1.01, 0.99}, "0.942:1.058", {}, {"clipped", "beyond the axis"}},
                    AbAxisCase{"OneSizeSlower",
                               {1.0, 2.8, 1.01},
                               "0.922:1.328",
                               {"axis clipped to 0.7 to 1.3", "\"2.8x\"", "pt 9", "beyond the axis"},
                               {"pt 11"}},
                    AbAxisCase{"OneSizeFaster", {1.0, 0.2, 1.01}, "0.672:1.078", {"\"0.2x\"", "pt 11"}, {"pt 9"}}),
    [](const auto &info) { return info.param.name; });

}  // namespace
