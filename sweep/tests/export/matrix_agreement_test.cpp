// One figure everywhere: a crafted matrix (a slow core, a pair seen at the upper level only, a pair whose interval
// reaches over the boundary) resumed complete, so nothing is launched; its printed table, its Markdown, its JSON's
// pairs, its summary CSV and the heatmap's data must give every pair the same figure and the same verdict.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "files/matrix_record.hpp"
#include "plot/heatmap.hpp"
#include "stats/outliers.hpp"
#include "support/markdown.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Cores 0-5, 9 runs a pair, flipping between about 0.2 and 0.67 us; core 3 adds 0.3 us to its pairs; pair 1-4 met
// the upper level only; pair 0-5 meets a lower level of 0.21 to 0.40 us, wide enough to reach over the boundary.
std::string crafted_matrix()
{
    std::string csv = "a,b,size_bytes,loop,run,latency_us\n";
    int p = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b, ++p) {
            for (int r = 0; r < 9; ++r) {
                const bool lower = (r + p) % 3 == 0 && !(a == 1 && b == 4);
                double us = lower ? 0.20 + 0.005 * ((p + r) % 4) : 0.66 + 0.01 * ((7 * p + r) % 4);
                if (a == 0 && b == 5) {
                    us = r < 5 ? 0.21 + 0.05 * r : 0.66 + 0.01 * r;
                }
                if (a == 3 || b == 3) {
                    us += 0.3;
                }
                csv += fmt::format("{},{},8,50000,{},{:.6f}\n", a, b, r + 1, us);
            }
        }
    }
    return csv;
}

std::string key(const std::string &a, const std::string &b)
{
    return a < b ? a + "-" + b : b + "-" + a;
}

// "0.510*" -> figure text and mark ("*", "?" or "").
std::pair<std::string, std::string> split_cell(std::string cell)
{
    while (!cell.empty() && cell.back() == ' ') {
        cell.pop_back();
    }
    std::string mark;
    if (!cell.empty() && (cell.back() == '*' || cell.back() == '?')) {
        mark = cell.substr(cell.size() - 1);
        cell.pop_back();
    }
    return {cell, mark};
}

std::string mark_of(const std::string &verdict)
{
    return verdict == "slow" ? "*" : verdict == "unclear" ? "?" : "";
}

TEST(MatrixAgreement, TableMarkdownJsonSummaryAndHeatmapGiveEveryPairOneFigure)
{
    if (!sweep::test::cores_up_to_usable(5)) {
        GTEST_SKIP() << "the crafted matrix is of cores 0-5; this process may not run on all of them";
    }
    const sweep::test::ScratchDir dir("matrix-agreement");
    const std::string csv = (dir / "m.csv").string();
    sweep::test::write_file(csv, crafted_matrix());
    const std::string json = (dir / "m.json").string();
    const std::string md = (dir / "m.md").string();
    const std::string summary = (dir / "pairs.csv").string();
    const sweep::test::Finished done =
        sweep::test::run_tool({"matrix", "--cores", "0-5", "--repeats", "9", "--resume", csv, "--json", json,
                               "--markdown", md, "--summary", summary},
                              30s);
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;

    // The JSON's pairs: the reference every other output is held to.
    const nlohmann::json document = sweep::read_json(json);
    std::map<std::string, std::pair<std::string, std::string>> expected;  // pair -> figure text, mark
    std::map<std::string, int> verdicts;
    for (const nlohmann::json &pair : document["pairs"]) {
        const std::string verdict = pair["verdict"].get<std::string>();
        expected[key(pair["a"], pair["b"])] = {fmt::format("{:.3f}", pair["figure_us"].get<double>()),
                                               mark_of(verdict)};
        ++verdicts[verdict];
        EXPECT_LE(pair["figure_low_us"].get<double>(), pair["figure_us"].get<double>());
        EXPECT_GE(pair["figure_high_us"].get<double>(), pair["figure_us"].get<double>());
        EXPECT_FALSE(pair["why"].get<std::string>().empty());
        EXPECT_TRUE(pair.contains("median_us"));
    }
    ASSERT_EQ(expected.size(), 15u);
    EXPECT_EQ(verdicts["slow"], 5);     // core 3's pairs
    EXPECT_EQ(verdicts["unclear"], 2);  // 1-4 at the upper level only, 0-5 reaching over the boundary
    EXPECT_EQ(verdicts["typical"], 8);
    EXPECT_EQ(document["verdicts"]["slow"], 5);
    EXPECT_EQ(document["verdicts"]["unclear"], 2);
    EXPECT_EQ(expected[key("1", "4")].second, "?");
    EXPECT_EQ(expected[key("0", "5")].second, "?");
    EXPECT_NE(done.stdout_text.find("Pairs: 5 slow, 8 typical, 2 unclear of 15."), std::string::npos)
        << done.stdout_text;

    const std::vector<std::string> nodes = {"0", "1", "2", "3", "4", "5"};
    // The printed triangle: the line after the title, then a row per node but the last.
    std::istringstream out(done.stdout_text);
    std::string line;
    std::getline(out, line);  // the title
    EXPECT_NE(line.find("the figure each pair is judged on"), std::string::npos) << line;
    std::getline(out, line);  // the columns
    std::size_t printed = 0;
    for (std::size_t row = 0; row + 1 < nodes.size(); ++row) {
        ASSERT_TRUE(std::getline(out, line));
        std::istringstream cells(line);
        std::string label;
        cells >> label;
        EXPECT_EQ(label, nodes[row]);
        for (std::size_t column = row + 1; column < nodes.size(); ++column, ++printed) {
            std::string cell;
            cells >> cell;
            EXPECT_EQ(split_cell(cell), expected[key(nodes[row], nodes[column])]) << nodes[row] << "-" << nodes[column];
        }
    }
    EXPECT_EQ(printed, 15u);

    // The Markdown's triangle.
    const sweep::test::MarkdownTable table = sweep::test::parse_markdown(sweep::test::read_file(md));
    ASSERT_EQ(table.rows.size(), nodes.size() - 1);
    for (std::size_t row = 0; row + 1 < nodes.size(); ++row) {
        for (std::size_t column = row + 1; column < nodes.size(); ++column) {
            EXPECT_EQ(split_cell(table.rows[row][column]), expected[key(nodes[row], nodes[column])])
                << "Markdown " << nodes[row] << "-" << nodes[column];
        }
    }

    // The summary CSV.
    const sweep::CsvTable pairs = sweep::read_csv(summary);
    ASSERT_EQ(pairs.rows.size(), 15u);
    for (std::size_t r = 0; r < pairs.rows.size(); ++r) {
        const auto &row = pairs.rows[r];
        const std::string figure = fmt::format("{:.3f}", std::stod(row[pairs.column("figure_us")]));
        EXPECT_EQ(std::make_pair(figure, mark_of(row[pairs.column("verdict")])),
                  expected[key(row[pairs.column("a")], row[pairs.column("b")])]);
    }

    // The heatmap's cells, from the matrix file as the matrix judged it: "column row figure text mark".
    const std::string script =
        sweep::heatmap_script(nodes, sweep::find_outliers(sweep::read_matrix_csv(csv), 0.25), "svg", "core");
    const std::size_t begin = script.find("$cells << EOD\n");
    ASSERT_NE(begin, std::string::npos);
    std::istringstream cells(script.substr(begin + 14, script.find("EOD\n", begin + 14) - begin - 14));
    std::size_t drawn = 0;
    for (std::string cell; std::getline(cells, cell);) {
        std::istringstream fields(cell);
        std::size_t column = 0;
        std::size_t row = 0;
        std::string figure;
        std::string text;
        std::string mark;
        fields >> column >> row >> figure >> text >> mark;
        if (figure == "NaN") {
            EXPECT_EQ(row, column);
            continue;
        }
        ++drawn;
        EXPECT_EQ(std::make_pair(fmt::format("{:.3f}", std::stod(figure)), mark == "-" ? "" : mark),
                  expected[key(nodes[row], nodes[column])])
            << "heatmap " << nodes[row] << "-" << nodes[column];
    }
    EXPECT_EQ(drawn, 30u);  // both halves
}

}  // namespace
