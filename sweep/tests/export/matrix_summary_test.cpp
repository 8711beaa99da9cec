// A matrix judged once and its per-node summary, on a crafted matrix of 30 hosts (past what a grid shows): one host
// slow in every pair, one slow link, one pair not measured, one pair unclear.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "export/matrix_reporters.hpp"
#include "export/matrix_table.hpp"
#include "stats/outliers.hpp"

namespace {

struct Crafted {
    std::vector<std::string> nodes;
    std::vector<sweep::PairRecord> pairs;  // in the matrix's order
};

// Every pair at 1.0 us (3 runs), but h05's pairs and the link h10-h11 at 2.0, h20-h21 not measured, and h25-h26's
// runs 1.0, 1.0 and 5.0 (an interval that reaches over the boundary).
Crafted crafted(int count)
{
    Crafted matrix;
    for (int i = 1; i <= count; ++i) {
        matrix.nodes.push_back(fmt::format("h{:02}", i));
    }
    for (const auto &[i, j] : sweep::unordered_index_pairs(matrix.nodes.size())) {
        sweep::PairRecord pair{matrix.nodes[i], matrix.nodes[j], 8, {}};
        const auto is = [&](int x, int y) {
            return i + 1 == static_cast<std::size_t>(x) && j + 1 == static_cast<std::size_t>(y);
        };
        std::vector<double> runs = {1.0, 1.0, 1.0};
        if (i + 1 == 5 || j + 1 == 5 || is(10, 11)) {
            runs = {2.0, 2.0, 2.0};
        } else if (is(20, 21)) {
            runs = {};
        } else if (is(25, 26)) {
            runs = {1.0, 1.0, 5.0};
        }
        for (double run : runs) {
            pair.runs.push_back(sweep::PairRun{10000, run});
        }
        matrix.pairs.push_back(pair);
    }
    return matrix;
}

TEST(MatrixSummary, EachNodesTypicalFigureAndItsPairsThatStandOut)
{
    const Crafted matrix = crafted(30);
    const sweep::MatrixJudgement judgement = sweep::judge_matrix(matrix.nodes, matrix.pairs, 0.25);
    EXPECT_EQ(judgement.report.pair_count, 434u);
    EXPECT_EQ(judgement.report.slow.size(), 30u);
    EXPECT_EQ(judgement.report.unclear, 1u);
    ASSERT_EQ(judgement.report.slow_nodes.size(), 1u);
    EXPECT_EQ(judgement.report.slow_nodes[0].node, "h05");

    const std::vector<std::vector<std::string>> rows = sweep::node_summary_rows(judgement);
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"h01", "29", "1.000", "1", "0", ""}));
    EXPECT_EQ(rows[4], (std::vector<std::string>{"h05", "29", "2.000", "29", "0", "yes"}));
    EXPECT_EQ(rows[9], (std::vector<std::string>{"h10", "29", "1.000", "2", "0", ""})) << "h05 and h11";
    EXPECT_EQ(rows[19], (std::vector<std::string>{"h20", "28", "1.000", "1", "0", ""})) << "h21 not measured";
    EXPECT_EQ(rows[24], (std::vector<std::string>{"h25", "29", "1.000", "1", "1", ""})) << "h26 unclear";
}

TEST(MatrixSummary, EveryPairIsFoundByItsNodesPlacesInEitherOrder)
{
    const Crafted matrix = crafted(30);
    const sweep::MatrixJudgement judgement = sweep::judge_matrix(matrix.nodes, matrix.pairs, 0.25);
    for (std::size_t i = 0; i < matrix.nodes.size(); ++i) {
        EXPECT_EQ(judgement.at(i, i), nullptr);
        for (std::size_t j = i + 1; j < matrix.nodes.size(); ++j) {
            const sweep::JudgedPair *pair = judgement.at(j, i);
            if (i == 19 && j == 20) {
                EXPECT_EQ(pair, nullptr) << "not measured";
                continue;
            }
            ASSERT_NE(pair, nullptr) << i << "," << j;
            EXPECT_EQ(pair, judgement.at(i, j));
            EXPECT_EQ(pair->pair.a, matrix.nodes[i]);
            EXPECT_EQ(pair->pair.b, matrix.nodes[j]);
        }
    }
}

// The terminal: past grid_node_limit nodes the summary per node, the grid up to it.
TEST(MatrixSummary, TheTableGivesTheSummaryPastAGridsSize)
{
    for (const int count : {static_cast<int>(sweep::grid_node_limit), static_cast<int>(sweep::grid_node_limit) + 1}) {
        const Crafted matrix = crafted(count);
        sweep::MatrixJudgementSlot judgement;
        std::ostringstream out;
        auto table = sweep::matrix_table_reporter(out, 8, "host", judgement);
        table->begin({});
        judgement = sweep::judge_matrix(matrix.nodes, matrix.pairs, 0.25);
        table->finish("complete");
        const bool grid = count <= static_cast<int>(sweep::grid_node_limit);
        EXPECT_EQ(out.str().rfind(grid ? "Median one-way latency" : "Per host, 8 B: the host's typical figure", 0), 0u)
            << out.str();
        EXPECT_EQ(out.str().find("  h05  ") != std::string::npos && out.str().find("yes\n") != std::string::npos, !grid)
            << out.str();
        EXPECT_NE(out.str().find("Stands out: host h05"), std::string::npos);
    }
}

}  // namespace
