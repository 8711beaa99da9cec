// The matrix's heatmap: text colours read against their cells, a picture that grows with the nodes, the diagonal
// marked, node names that stay text, a real picture drawn; cells one by one for a small matrix and one raster of
// binary floats for a cluster's, on a scale centred on the typical pair, the nodes in the order asked.
#include "plot/gnuplot.hpp"
#include "plot/heatmap.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

using sweep::test::read_file;

struct TextColourCase {
    std::string name;
    double t;  // where on the palette, 0 the lowest median
    bool light;
};

void PrintTo(const TextColourCase &c, std::ostream *os)
{
    *os << c.name;
}

class TextColourTest : public testing::TestWithParam<TextColourCase> {};

TEST_P(TextColourTest, ReadsAgainstItsCell)
{
    EXPECT_EQ(sweep::needs_light_text(sweep::palette_colour(GetParam().t)), GetParam().light);
}

INSTANTIATE_TEST_SUITE_P(Table, TextColourTest,
                         testing::Values(TextColourCase{"FastestBlue", 0.0, true},
                                         TextColourCase{"LightBlue", 0.25, false},
                                         TextColourCase{"Typical", 0.5, false}, TextColourCase{"Pink", 0.75, false},
                                         TextColourCase{"SlowestRed", 1.0, true},
                                         TextColourCase{"BeyondRange", 7.0, true},
                                         TextColourCase{"BelowRange", -3.0, true}),
                         [](const auto &info) { return info.param.name; });

TEST(Heatmap, PaletteEndsAreItsStops)
{
    EXPECT_EQ(sweep::palette_colour(0.0), 0x2166acu);
    EXPECT_EQ(sweep::palette_colour(0.5), 0xf7f7f7u);  // the typical pair: white
    EXPECT_EQ(sweep::palette_colour(1.0), 0xb2182bu);
}

TEST(Heatmap, GrowsWithTheNodes)
{
    EXPECT_GE(sweep::heatmap_side(2), 640);
    EXPECT_GT(sweep::heatmap_side(16), sweep::heatmap_side(8));
    EXPECT_GT(sweep::heatmap_side(32), sweep::heatmap_side(16));
}

std::vector<sweep::PairRecord> pairs_of(const std::vector<std::string> &nodes)
{
    std::vector<sweep::PairRecord> pairs;
    double figure = 0.2;
    for (const auto &[a, b] : sweep::unordered_pairs(nodes)) {
        pairs.push_back({a, b, 8, {{1000, figure}, {1000, figure}}});
        figure += 0.1;
    }
    return pairs;
}

TEST(Heatmap, ScriptMarksTheDiagonalAndColoursTheText)
{
    const std::vector<std::string> nodes = {"0", "1", "2", "3"};
    const std::string script = sweep::heatmap_script(nodes, sweep::find_outliers(pairs_of(nodes), 0.25), "svg", "core");
    EXPECT_NE(script.find("$diagonal"), std::string::npos);
    EXPECT_NE(script.find("fillstyle pattern"), std::string::npos);
    EXPECT_NE(script.find("a core with itself, not measured"), std::string::npos);
    EXPECT_NE(script.find("textcolor rgb variable"), std::string::npos);
    EXPECT_NE(script.find(" 16777215 "), std::string::npos);  // white text on the darkest cell
    EXPECT_NE(script.find(" 0 - "), std::string::npos);       // black on the lightest, a typical pair
    EXPECT_EQ(script.find("set output"), std::string::npos);
}

// Host names come from hostfiles and Slurm: one that would end a gnuplot command is drawn as text.
TEST(Heatmap, DrawsAPictureAndNodeNamesStayText)
{
    if (!sweep::test::gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("heatmap");
    const std::string mark = (dir / "MARK").string();
    const std::vector<std::string> nodes = {"node1", "node2\n! touch " + mark + "\n", "node3'"};
    std::ostringstream err;
    ASSERT_EQ(
        sweep::draw_heatmap(nodes, sweep::find_outliers(pairs_of(nodes), 0.25), (dir / "m.svg").string(), "host", err),
        sweep::ExitStatus::success)
        << err.str();
    EXPECT_TRUE(sweep::picture_complete("svg", read_file(dir / "m.svg")));
    EXPECT_FALSE(std::filesystem::exists(mark));
}

// A judged matrix made by hand: every pair 1.5 us (typical) but `slow`'s, 2 us and slow; nodes "n0", "n1", ...
sweep::OutlierReport judged_matrix(std::size_t n, std::size_t slow)
{
    sweep::OutlierReport report;
    report.reference_us = 1.5;
    report.boundary_us = 1.875;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b) {
            sweep::JudgedPair pair;
            pair.pair = {"n" + std::to_string(a), "n" + std::to_string(b), 8, {}};
            pair.levels.too_few = true;
            const bool is_slow = a == slow || b == slow;
            pair.figure_us = is_slow ? 2.0 : 1.5;
            pair.verdict = is_slow ? sweep::PairVerdict::slow : sweep::PairVerdict::typical;
            report.pairs.push_back(std::move(pair));
        }
    }
    return report;
}

std::vector<std::string> names(std::size_t n)
{
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < n; ++i) {
        nodes.push_back("n" + std::to_string(i));
    }
    return nodes;
}

struct ScriptCase {
    std::string name;
    std::size_t nodes;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeatmapScriptTest : public testing::TestWithParam<ScriptCase> {};

// Small matrices get a rectangle a cell (no bitmap stretched over them, which viewers smear), the figures printed
// while they fit; a cluster's matrix gets one raster of binary floats, no line of text a cell. Every one says in its
// legend what the colours mean, on a scale centred on the typical pair.
TEST_P(HeatmapScriptTest, DrawsItsCellsAsItsSizeNeeds)
{
    const ScriptCase &c = GetParam();
    const std::string script = sweep::heatmap_script(names(c.nodes), judged_matrix(c.nodes, 1), "svg", "host");
    for (const std::string &text : c.present) {
        EXPECT_NE(script.find(text), std::string::npos) << text;
    }
    for (const std::string &text : c.absent) {
        EXPECT_EQ(script.find(text), std::string::npos) << text;
    }
    EXPECT_NE(script.find("white: the typical pair, red: slower, blue: faster"), std::string::npos);
    EXPECT_NE(script.find("'1.5 typical' 0.000000"), std::string::npos);  // the middle of the scale
    EXPECT_NE(script.find("'1.88 slow above' "), std::string::npos);
    EXPECT_EQ(script.find("set output"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeatmapScriptTest,
    testing::Values(ScriptCase{"ThreeNodes",
                               3,
                               {"with image pixels", "$diagonal", "with labels", "$slow", "'n2' 2",
                                "hatched: a host with itself"},
                               {"binary", "with image\n"}},
                    ScriptCase{
                        "ThirtyNodes", 30, {"with image pixels", "$slow", "'n29' 29"}, {"binary", "with labels"}},
                    ScriptCase{"AtTheVectorLimit", sweep::heatmap_vector_nodes, {"with image pixels"}, {"binary"}},
                    ScriptCase{"PastTheVectorLimit",
                               sweep::heatmap_vector_nodes + 1,
                               {"binary array=(1919,1919) format='%float'", "with image\n",
                                "grey: not measured, or a host with itself"},
                               {"$cells", "with image pixels", "with labels"}},
                    ScriptCase{"Cluster",
                               400,
                               {"binary array=(2000,2000)", "'n0' 0, 'n5' 5,", "hosts in the order listed"},
                               {"$cells", "'n1' 1,", "with image pixels"}}),
    [](const auto &info) { return info.param.name; });

// The raster past the limit: `cell_px` pixels a pair, rows in the order drawn, each float the pair's place on the
// colour scale (0 typical); the slow node's row and column stand out, the diagonal is NaN (grey).
TEST(Heatmap, ASlowNodeIsALineOfTheRaster)
{
    const std::size_t n = 250;
    const std::size_t slow = 17;
    const std::string script = sweep::heatmap_script(names(n), judged_matrix(n, slow), "png", "host");
    const std::string plot = "binary array=(2000,2000)";
    ASSERT_NE(script.find(plot), std::string::npos);
    const std::size_t begin = script.find('\n', script.find(plot)) + 1;
    const std::size_t side = 2000;
    const std::size_t px = side / n;
    ASSERT_EQ(script.size() - begin, side * side * sizeof(float));
    const auto pixel = [&](std::size_t row, std::size_t column) {
        float value = 0.0f;
        std::memcpy(&value, script.data() + begin + (row * side + column) * sizeof(float), sizeof value);
        return value;
    };
    for (std::size_t node = 0; node < n; node += 7) {
        const std::size_t y = node * px + px / 2;
        EXPECT_GT(pixel(slow * px + px / 2, y), 0.3f) << node;  // log2(2 / 1.5) = 0.415
        EXPECT_GT(pixel(y, slow * px), 0.3f) << node;
        if (node != slow) {
            EXPECT_EQ(pixel(y, (node + 1) % n == slow ? (node + 2) % n * px : (node + 1) % n * px), 0.0f) << node;
        }
        EXPECT_TRUE(std::isnan(pixel(y, node * px + px - 1))) << node;
    }
}

// A cluster's heatmap is built in time near-linear in the pairs: a search of the pairs for each cell (16e4 cells
// times 8e4 pairs) takes minutes here, the index well under a second.
TEST(Heatmap, ACluster_sScriptIsQuick)
{
    const std::size_t n = 400;
    const sweep::OutlierReport report = judged_matrix(n, 3);
    const auto start = std::chrono::steady_clock::now();
    const std::string script = sweep::heatmap_script(names(n), report, "png", "host", sweep::HeatmapOrder::figure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_LT(script.size(), 2000u * 2000u * sizeof(float) + 64 * 1024);  // the raster, and no text a cell
}

struct OrderCase {
    std::string name;
    sweep::HeatmapOrder order;
    std::size_t slow;
    std::vector<std::size_t> expected;
};

void PrintTo(const OrderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeatmapOrderTest : public testing::TestWithParam<OrderCase> {};

// Listed: the nodes as given (a hostfile's order keeps a switch's nodes together); by figure: the slow node last,
// the others as listed among themselves.
TEST_P(HeatmapOrderTest, PutsTheNodesInOrder)
{
    EXPECT_EQ(sweep::heatmap_order(names(5), judged_matrix(5, GetParam().slow), GetParam().order), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeatmapOrderTest,
    testing::Values(OrderCase{"Listed", sweep::HeatmapOrder::listed, 1, {0, 1, 2, 3, 4}},
                    OrderCase{"FigureSlowFirstNode", sweep::HeatmapOrder::figure, 0, {1, 2, 3, 4, 0}},
                    OrderCase{"FigureSlowMiddleNode", sweep::HeatmapOrder::figure, 2, {0, 1, 3, 4, 2}}),
    [](const auto &info) { return info.param.name; });

TEST(Heatmap, OrderedByFigureSaysSoAndNamesTheTicsInThatOrder)
{
    const std::string script =
        sweep::heatmap_script(names(4), judged_matrix(4, 0), "svg", "core", sweep::HeatmapOrder::figure);
    EXPECT_NE(script.find("'n1' 0, 'n2' 1, 'n3' 2, 'n0' 3"), std::string::npos);
    EXPECT_NE(script.find("cores ordered by their typical figure, fastest first"), std::string::npos);
}

// A cluster's host names reach gnuplot as quoted text in the raster's tics too, and the picture is drawn whole.
TEST(Heatmap, DrawsAClusterPictureAndNodeNamesStayText)
{
    if (!sweep::test::gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const sweep::test::ScratchDir dir("heatmap-raster");
    const std::string mark = (dir / "MARK").string();
    const std::size_t n = sweep::heatmap_vector_nodes + 20;
    std::vector<std::string> nodes = names(n);
    sweep::OutlierReport report = judged_matrix(n, 5);
    nodes[0] = "n0\n! touch " + mark + "\n";
    nodes[10] = "n10'";
    for (sweep::JudgedPair &pair : report.pairs) {
        for (std::string *node : {&pair.pair.a, &pair.pair.b}) {
            *node = *node == "n0" ? nodes[0] : *node == "n10" ? nodes[10] : *node;
        }
    }
    for (const std::string picture : {"m.png", "m.svg"}) {
        std::ostringstream err;
        ASSERT_EQ(sweep::draw_heatmap(nodes, report, (dir / picture).string(), "host", err), sweep::ExitStatus::success)
            << err.str();
        EXPECT_TRUE(sweep::picture_complete(sweep::picture_format(picture), read_file(dir / picture))) << picture;
    }
    EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
