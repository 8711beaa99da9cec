// The tails' judgement of a matrix measured with --tails, made once and handed to every reporter: from a table of
// six-core matrices, each pair's tail and verdict in the JSON's pairs, the noisy cores in its verdicts, the
// Markdown, the summary and the table; the JSON read back as a resume reads it gives the same judgement again; a
// matrix not timed keeps its files as they were. The heatmap drawn from the tails shows them, the noisy pairs framed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "export/matrix_reporters.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "files/matrix_record.hpp"
#include "plot/heatmap.hpp"
#include "stats/noisy_nodes.hpp"
#include "support/tool.hpp"

namespace {

const std::vector<std::string> six = {"8", "9", "10", "11", "12", "13"};

// A matrix of `six`, five runs a pair at 0.3 us, each run's 99.9th percentile `tail_of(a, b)` us (0: not timed).
std::vector<sweep::PairRecord> matrix(const std::function<double(const std::string &, const std::string &)> &tail_of)
{
    std::vector<sweep::PairRecord> pairs;
    for (const auto &[a, b] : sweep::unordered_pairs(six)) {
        sweep::PairRecord pair{a, b, 8, {}};
        for (int i = 0; i < 5; ++i) {
            sweep::PairRun run{1000, 0.3 + 0.001 * i};
            run.pass = i + 1;
            run.round = 1;
            if (const double tail = tail_of(a, b); tail > 0.0) {
                run.tails = sweep::kept_tails(
                    sweep::RoundTripTails{1000, {0.3, 0.35, 0.4, tail + 0.01 * i, tail + 1.0, tail + 2.0}});
            }
            pair.runs.push_back(run);
        }
        pairs.push_back(pair);
    }
    return pairs;
}

struct TailsCase {
    std::string name;
    std::vector<sweep::PairRecord> pairs;
    bool timed;                      // judged with --tails
    std::vector<std::string> noisy;  // the cores named
    std::size_t standing_out;        // the pairs whose tails stand out
    std::string markdown_says;       // a line of the Markdown's report
};

void PrintTo(const TailsCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixTailsReportTest : public testing::TestWithParam<TailsCase> {};

// Every reporter given the one judgement, the files written at the end.
struct Written {
    std::string table;
    std::string json, markdown, summary;
};

Written report(const sweep::test::ScratchDir &dir, const std::vector<sweep::PairRecord> &pairs, bool timed)
{
    Written written{"", (dir / "m.json").string(), (dir / "m.md").string(), (dir / "m.summary.csv").string()};
    std::ostringstream out;
    sweep::MatrixJudgementSlot judgement;
    std::vector<std::unique_ptr<sweep::Reporter<sweep::MatrixRecord>>> reporters;
    reporters.push_back(sweep::matrix_table_reporter(out, 8, "core", judgement));
    reporters.push_back(sweep::matrix_json_reporter(written.json, judgement));
    reporters.push_back(sweep::matrix_markdown_reporter(written.markdown, six, 8, "core", judgement));
    reporters.push_back(sweep::matrix_summary_reporter(written.summary, judgement));
    for (auto &reporter : reporters) {
        reporter->begin({{"tool", "latency-sweep matrix"}, {"options", {{"tails", timed}}}});
        reporter->start();
    }
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        sweep::PairRecord so_far{pairs[k].a, pairs[k].b, 8, {}};
        for (const sweep::PairRun &run : pairs[k].runs) {
            so_far.runs.push_back(run);
            for (auto &reporter : reporters) {
                reporter->add(sweep::MatrixRecord{k, so_far, false, "", "", run.pass, run.round});
            }
        }
    }
    judgement = sweep::judge_matrix(six, pairs, 0.25);
    if (timed) {
        sweep::judge_matrix_tails(*judgement, pairs, 0.25);
    }
    for (auto &reporter : reporters) {
        reporter->finish("complete");
    }
    written.table = out.str();
    return written;
}

TEST_P(MatrixTailsReportTest, EveryFileSaysTheOneJudgement)
{
    const TailsCase &c = GetParam();
    const sweep::test::ScratchDir dir("matrix-tails-report");
    const Written written = report(dir, c.pairs, c.timed);

    // The JSON: each pair's tail and verdict, the noisy cores.
    const nlohmann::json document = sweep::read_json(written.json);
    ASSERT_EQ(document["pairs"].size(), 15u);
    std::size_t standing_out = 0;
    for (const nlohmann::json &pair : document["pairs"]) {
        EXPECT_EQ(pair.contains("tail_verdict"), c.timed) << pair.dump();
        if (!c.timed) {
            EXPECT_FALSE(pair.contains("tail_us"));
            continue;
        }
        const bool noisy_pair = pair["a"] == "10" || pair["b"] == "10";
        if (pair["tail_verdict"] == "stands out") {
            ++standing_out;
            EXPECT_TRUE(noisy_pair) << pair.dump();
        }
        if (pair["tail_verdict"] != "not timed") {
            EXPECT_LE(pair["tail_low_us"].get<double>(), pair["tail_us"].get<double>());
            EXPECT_GE(pair["tail_high_us"].get<double>(), pair["tail_us"].get<double>());
            EXPECT_EQ(pair["tail_runs"], 5);
        }
    }
    EXPECT_EQ(standing_out, c.standing_out);
    EXPECT_EQ(document["verdicts"].contains("tails"), c.timed);
    std::vector<std::string> named;
    if (c.timed) {
        for (const nlohmann::json &node : document["verdicts"]["tails"]["noisy_nodes"]) {
            named.push_back(node["node"].get<std::string>());
        }
        EXPECT_EQ(document["verdicts"]["tails"]["stand_out"], c.standing_out);
    }
    EXPECT_EQ(named, c.noisy);

    // Read back as a resume reads it: the runs' tails come back, and judged again they name the same cores.
    std::vector<sweep::PairRecord> resumed = sweep::read_matrix_json(written.json).pairs;
    sweep::MatrixJudgement again = sweep::judge_matrix(six, resumed, 0.25);
    sweep::judge_matrix_tails(again, resumed, 0.25);
    std::vector<std::string> named_again;
    for (const sweep::SlowNode &node : again.tails->noisy_nodes) {
        named_again.push_back(node.node);
    }
    EXPECT_EQ(named_again, c.timed ? c.noisy : std::vector<std::string>{});

    // The Markdown and the table: the same lines.
    const std::string markdown = sweep::test::read_file(written.markdown);
    EXPECT_EQ(markdown.find(c.markdown_says) != std::string::npos, c.timed) << markdown;
    EXPECT_EQ(written.table.find(c.markdown_says) != std::string::npos, c.timed) << written.table;
    EXPECT_EQ(markdown.find("The 99.9th percentile") != std::string::npos, c.timed);

    // The summary: four tail columns more, only with --tails.
    const sweep::CsvTable summary = sweep::read_csv(written.summary);
    EXPECT_EQ(summary.header.size(), c.timed ? 17u : 13u);
    ASSERT_EQ(summary.rows.size(), 15u);
    if (c.timed) {
        const std::size_t verdict = summary.column("tail_verdict");
        std::size_t rows_standing_out = 0;
        for (std::size_t row = 0; row < summary.rows.size(); ++row) {
            rows_standing_out += summary.rows[row][verdict] == "stands out" ? 1 : 0;
            EXPECT_EQ(summary.rows[row][verdict], document["pairs"][row]["tail_verdict"].get<std::string>());
        }
        EXPECT_EQ(rows_standing_out, c.standing_out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatrixTailsReportTest,
    testing::Values(TailsCase{"Quiet", matrix([](auto &, auto &) { return 0.6; }), true, {}, 0, "No core is noisy"},
                    TailsCase{"OneNoisyCore",
                              matrix([](const std::string &a, const std::string &b) {
                                  return a == "10" || b == "10" ? 10.6 : 0.6;
                              }),
                              true,
                              {"10"},
                              5,
                              "Noisy core 10: 5 of its 5 pairs' tails stand out."},
                    TailsCase{"ACoreNotTimed",
                              matrix([](const std::string &a, const std::string &b) {
                                  return a == "13" || b == "13" ? 0.0 : a == "10" || b == "10" ? 10.6 : 0.6;
                              }),
                              true,
                              {"10"},
                              4,
                              "not timed"},
                    TailsCase{
                        "NotTimed", matrix([](auto &, auto &) { return 0.0; }), false, {}, 0, "The 99.9th percentile"}),
    [](const testing::TestParamInfo<TailsCase> &info) { return info.param.name; });

TEST(MatrixTailsHeatmap, ShowsEachPairsTailAndFramesThoseThatStandOut)
{
    const std::vector<sweep::PairRecord> pairs =
        matrix([](const std::string &a, const std::string &b) { return a == "10" || b == "10" ? 10.6 : 0.6; });
    sweep::MatrixJudgement judgement = sweep::judge_matrix(six, pairs, 0.25);
    sweep::judge_matrix_tails(judgement, pairs, 0.25);
    const sweep::OutlierReport tails = sweep::tails_as_outlier_report(judgement);
    ASSERT_EQ(tails.pairs.size(), 15u);
    EXPECT_EQ(tails.slow.size(), 5u);
    ASSERT_EQ(tails.slow_nodes.size(), 1u);
    EXPECT_EQ(tails.slow_nodes[0].node, "10");
    EXPECT_NEAR(tails.reference_us, 0.62, 0.001);

    const std::string script =
        sweep::heatmap_script(six, tails, "svg", "core", sweep::HeatmapOrder::listed, sweep::HeatmapShows::tail);
    EXPECT_NE(script.find("99.9th percentile of single round trips"), std::string::npos);
    EXPECT_NE(script.find("stands out above"), std::string::npos);
    EXPECT_NE(script.find("framed and *: its tail stands out"), std::string::npos);
    // Core 10 (the third) against core 8 (the first), both halves: its tail, marked.
    EXPECT_NE(script.find("\n2 0 10.620000 "), std::string::npos) << script;
    EXPECT_NE(script.find("\n0 2 10.620000 "), std::string::npos);
    EXPECT_EQ(script.find("One-way latency between"), std::string::npos);

    // The figures' heatmap of the same judgement is as it was.
    const std::string figures = sweep::heatmap_script(six, judgement.report, "svg", "core");
    EXPECT_NE(figures.find("One-way latency between cores"), std::string::npos);
    EXPECT_EQ(figures.find("10.620000"), std::string::npos);
}

}  // namespace
