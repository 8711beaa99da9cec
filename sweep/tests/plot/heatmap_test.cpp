// The matrix's heatmap: text colours read against their cells, a picture that grows with the nodes, the diagonal
// marked, node names that stay text, and a real picture drawn.
#include "plot/gnuplot.hpp"
#include "plot/heatmap.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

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
                         testing::Values(TextColourCase{"Lowest", 0.0, false}, TextColourCase{"Light", 0.33, false},
                                         TextColourCase{"Red", 0.67, true}, TextColourCase{"Darkest", 1.0, true},
                                         TextColourCase{"BeyondRange", 7.0, true}),
                         [](const auto &info) { return info.param.name; });

TEST(Heatmap, PaletteEndsAreItsStops)
{
    EXPECT_EQ(sweep::palette_colour(0.0), 0xfff7ecu);
    EXPECT_EQ(sweep::palette_colour(1.0), 0x7f0000u);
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
    EXPECT_NE(script.find(" 0 -\n"), std::string::npos);      // black on the lightest, a typical pair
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
        0)
        << err.str();
    EXPECT_TRUE(sweep::picture_complete("svg", read_file(dir / "m.svg")));
    EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
