// The matrix's JSON holds every run measured as soon as it is measured: in the document itself for its first runs,
// beyond in the journal beside it, which the document takes in every so many runs and at the end.
#include "export/matrix_reporters.hpp"
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

std::size_t lines_in(const std::filesystem::path &path)
{
    const std::string text = sweep::test::read_file(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MatrixJson, EveryRunIsInTheDocumentOrItsJournal)
{
    const sweep::test::ScratchDir dir("matrix-json");
    const std::string path = (dir / "m.json").string();
    const std::string journal = sweep::journal_path(path);
    sweep::MatrixJudgementSlot judgement;
    auto reporter = sweep::matrix_json_reporter(path, judgement);
    reporter->begin({{"tool", "latency-sweep matrix"}});
    reporter->start();
    const std::size_t whole = sweep::matrix_json_whole_runs;
    sweep::PairRecord pair{"0", "1", 8, {}};
    const auto add_runs = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            pair.runs.push_back(sweep::PairRun{1000, 1.0 + static_cast<double>(pair.runs.size()) * 1e-6});
            reporter->add(sweep::MatrixRecord{0, pair, false, "", "", 0, 0});
        }
    };
    add_runs(whole);
    EXPECT_EQ(sweep::read_json(path)["runs"].size(), whole);
    EXPECT_FALSE(std::filesystem::exists(journal));

    add_runs(150);
    EXPECT_EQ(sweep::read_json(path)["runs"].size(), whole);
    EXPECT_EQ(lines_in(journal), 150u);
    const nlohmann::json last = nlohmann::json::parse(sweep::test::read_file(journal).substr(
        sweep::test::read_file(journal).rfind('\n', sweep::test::read_file(journal).size() - 2) + 1));
    EXPECT_EQ(last["run"], whole + 150);

    add_runs(whole - 150);  // the journal is full: taken into the document
    EXPECT_EQ(sweep::read_json(path)["runs"].size(), 2 * whole);
    EXPECT_EQ(lines_in(journal), 0u);

    add_runs(10);
    judgement = sweep::judge_matrix({"0", "1"}, {pair}, 0.25);
    reporter->finish("complete");
    const nlohmann::json document = sweep::read_json(path);
    EXPECT_EQ(document["runs"].size(), 2 * whole + 10);
    EXPECT_EQ(document["pairs"][0]["runs"], 2 * whole + 10);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
