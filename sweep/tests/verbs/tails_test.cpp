// run --tails against the real one-job program under the real launcher: each size's tails of single round trips in
// the CSV and the JSON, drawn by plot --tails, and the send-delay layer's rare delay found in them end to end.
#include "files/json_file.hpp"
#include "files/sweep_record.hpp"
#include "launch/affinity.hpp"
#include "launch/launcher_family.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using sweep::test::run_tool;

// The launcher as CMake found it, for two ranks, the ranks given `assignments` through the family's words.
std::vector<std::string> launcher_words(const std::vector<std::string> &assignments)
{
    const sweep::LauncherFamily family = sweep::identify_launcher(MPIEXEC_EXECUTABLE).family;
    sweep::LaunchWords launch;
    launch.words = {MPIEXEC_EXECUTABLE, MPIEXEC_NUMPROC_FLAG, "2"};
    for (const std::string &word : sweep::launcher_preflags(family, ::geteuid() == 0)) {
        launch.words.push_back(word);
    }
    const std::vector<std::string> left = sweep::add_environment(launch, family, assignments);
    EXPECT_TRUE(left.empty()) << "the launcher's words cannot carry " << left.front();
    return launch.words;
}

// The sweep of `sizes` with --tails; its CSV and JSON in `dir`.
sweep::test::Finished tails_sweep(const sweep::test::ScratchDir &dir, const std::string &sizes,
                                  const std::vector<std::string> &assignments, const std::string &loop)
{
    std::vector<std::string> args = {"run",       "--tails",
                                     "--sizes",   sizes,
                                     "--repeats", "3",
                                     "--loop",    loop,
                                     "--csv",     (dir / "s.csv").string(),
                                     "--json",    (dir / "s.json").string(),
                                     "--engine",  "job",
                                     "--"};
    for (const std::string &word : launcher_words(assignments)) {
        args.push_back(word);
    }
    return run_tool(args);
}

bool two_cores()
{
    return sweep::usable_cores().size() >= 2;
}

TEST(RunTails, EverySizeHasItsTailsInTheFilesAndThePicture)
{
    if (!two_cores()) {
        GTEST_SKIP() << "needs 2 cores";
    }
    const sweep::test::ScratchDir dir("run-tails");
    const sweep::test::Finished result = tails_sweep(dir, "8,4K", {}, "2000");
    ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("p99.99 us"), std::string::npos) << result.stdout_text;

    const std::vector<sweep::SavedSize> rows = sweep::read_sweep_csv((dir / "s.csv").string());
    ASSERT_EQ(rows.size(), 2u);
    for (const sweep::SavedSize &row : rows) {
        ASSERT_TRUE(row.tails) << row.size;
        EXPECT_EQ(row.tails->count, 3 * 2000);
        EXPECT_GT(row.tails->one_way_us[0], 0.0);
        // The median single round trip and the window's mean are of one exchange: within a factor of ten.
        EXPECT_LT(row.tails->one_way_us[0], 10.0 * row.summary.median);
        EXPECT_GT(row.tails->one_way_us[0], 0.1 * row.summary.median);
    }
    const nlohmann::json d = sweep::read_json((dir / "s.json").string());
    EXPECT_EQ(d["options"]["tails"], true);
    EXPECT_GT(d["round_trip_clock"]["read_cost_ns"].get<double>(), 0.0);
    ASSERT_EQ(d["sizes"].size(), 2u);
    for (const char *key : {"50", "90", "99", "99.9", "99.99", "max"}) {
        EXPECT_TRUE(d["sizes"][0]["percentiles_us"].contains(key)) << key;
        EXPECT_TRUE(d["sizes"][0]["runs"][0]["percentiles_us"].contains(key)) << key;
    }

    if (!sweep::test::gnuplot_present()) {
        GTEST_SKIP() << "gnuplot is not installed: the picture is not drawn";
    }
    const std::string picture = (dir / "tails.svg").string();
    const sweep::test::Finished plot = run_tool({"plot", "--tails", (dir / "s.json").string(), "-o", picture});
    ASSERT_EQ(plot.exit_code, 0) << plot.stderr_text;
    const std::string svg = sweep::test::read_file(picture);
    EXPECT_NE(svg.find("4 KiB"), std::string::npos);
    EXPECT_NE(svg.find("p99.99"), std::string::npos);
}

// A file measured without --tails has nothing to draw; one launch a run cannot time single round trips.
TEST(RunTails, WhatHasNoTailsIsRefused)
{
    const sweep::test::ScratchDir dir("run-tails-refused");
    const sweep::test::Finished runs = run_tool({"run", "--tails", "--engine", "runs", "--sizes", "8"});
    EXPECT_EQ(runs.exit_code, 2);
    EXPECT_NE(runs.stderr_text.find("--tails"), std::string::npos) << runs.stderr_text;
    sweep::test::write_file(dir / "plain.csv",
                            "label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,"
                            "ci_coverage,bandwidth_mb_s,repeats,levels,level_us,level_shares\n"
                            "x,8,1,0,1000,10,0.2,0.2,0.2,0.2,0.2,0.5,40,1,,,\n");
    const sweep::test::Finished plot =
        run_tool({"plot", "--tails", (dir / "plain.csv").string(), "-o", (dir / "p.svg").string()});
    EXPECT_EQ(plot.exit_code, 2);
    EXPECT_NE(plot.stderr_text.find("no size with round-trip tails"), std::string::npos) << plot.stderr_text;
}

// The send-delay layer holds every 500th send of each rank 20 us: one round trip in 500 carries both ranks' delays,
// 20 us more one way, which the 99.9th percentile finds and the median does not. The bounds are generous around
// that delay; a loaded machine only adds to the tail.
TEST(RunTails, TheLayersRareDelayIsInTheTailNotTheMedian)
{
    if (!two_cores()) {
        GTEST_SKIP() << "needs 2 cores";
    }
    const sweep::test::ScratchDir dir("run-tails-delay");
    const sweep::test::Finished result = tails_sweep(
        dir, "8", {std::string("LD_PRELOAD=") + SEND_DELAY_LAYER, "SEND_DELAY_US=20", "SEND_DELAY_EVERY=500"}, "20000");
    ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    const std::vector<sweep::SavedSize> rows = sweep::read_sweep_csv((dir / "s.csv").string());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].tails);
    const auto &us = rows[0].tails->one_way_us;
    EXPECT_GE(us[3] - us[0], 10.0) << "p50 " << us[0] << ", p99.9 " << us[3];
    EXPECT_GE(us[5], 19.0) << "slowest " << us[5];
    // One round trip in 500 is far from half of them: the median stays an undelayed round trip's.
    EXPECT_LT(us[0], 10.0) << "p50 " << us[0];
}

// matrix --tails: every run's tails in the JSON, each pair's 99.9th percentile printed beside its figure and in
// the JSON's pairs, the Markdown and the summary, and judged again from the JSON when it is redrawn (the heatmap of
// the tails); the one engine that can time them asked for, and a heatmap of tails refused for a matrix without.
TEST(MatrixTails, EveryPairsTailIsPrintedAndKept)
{
    const std::vector<std::string> cores = sweep::test::first_usable_cores(3);
    if (cores.size() < 3) {
        GTEST_SKIP() << "needs 3 cores";
    }
    const sweep::test::ScratchDir dir("matrix-tails");
    const std::string json = (dir / "m.json").string();
    const sweep::test::Finished done =
        run_tool(sweep::test::under_built_launcher({"matrix", "--cores", cores[0] + "," + cores[1] + "," + cores[2],
                                                    "--tails", "--engine", "job", "--repeats", "3", "--loop", "2000",
                                                    "--json", json, "--markdown", (dir / "m.md").string(), "--summary",
                                                    (dir / "m.summary.csv").string()}),
                 {}, sweep::test::matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stdout_text << done.stderr_text;
    EXPECT_NE(done.stdout_text.find("The 99.9th percentile of single round trips"), std::string::npos)
        << done.stdout_text;
    const nlohmann::json d = sweep::read_json(json);
    EXPECT_EQ(d["options"]["tails"], true);
    ASSERT_EQ(d["runs"].size(), 9u);
    for (const nlohmann::json &run : d["runs"]) {
        EXPECT_EQ(run["round_trips"], 2000);
        EXPECT_GE(run["percentiles_us"]["99.9"].get<double>(), run["percentiles_us"]["50"].get<double>());
    }
    ASSERT_EQ(d["pairs"].size(), 3u);
    for (const nlohmann::json &pair : d["pairs"]) {
        EXPECT_EQ(pair["tail_runs"], 3) << pair.dump();
        EXPECT_NE(pair["tail_verdict"], "not timed");
    }
    EXPECT_TRUE(d["verdicts"]["tails"].contains("noisy_nodes"));
    const std::string markdown = sweep::test::read_file(dir / "m.md");
    EXPECT_NE(markdown.find("The 99.9th percentile of single round trips"), std::string::npos) << markdown;
    EXPECT_NE(sweep::test::read_file(dir / "m.summary.csv").find(",tail_verdict\n"), std::string::npos);

    // Redrawn from the JSON alone: nothing measured, the tails judged again from its runs, the same verdicts.
    if (sweep::test::gnuplot_present()) {
        const std::string picture = (dir / "tails.svg").string();
        const sweep::test::Finished redrawn = run_tool(
            sweep::test::under_built_launcher({"matrix", "--resume", json, "-o", picture, "--heatmap-shows", "tail"}));
        ASSERT_EQ(redrawn.exit_code, 0) << redrawn.stdout_text << redrawn.stderr_text;
        EXPECT_NE(sweep::test::read_file(picture).find("99.9th percentile of single round trips"), std::string::npos);
        const nlohmann::json again = sweep::read_json(json);
        ASSERT_EQ(again["runs"].size(), 9u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(again["pairs"][k]["tail_verdict"], d["pairs"][k]["tail_verdict"]);
            EXPECT_EQ(again["pairs"][k]["tail_us"], d["pairs"][k]["tail_us"]);
        }
        EXPECT_EQ(again["verdicts"]["tails"], d["verdicts"]["tails"]);
    }
    const sweep::test::Finished untimed = run_tool({"matrix", "--cores", cores[0] + "," + cores[1], "--engine", "job",
                                                    "--heatmap-shows", "tail", "-o", (dir / "untimed.svg").string()});
    EXPECT_EQ(untimed.exit_code, 2);
    EXPECT_NE(untimed.stderr_text.find("it needs a matrix measured with --tails"), std::string::npos)
        << untimed.stderr_text;
    const sweep::test::Finished runs =
        run_tool({"matrix", "--cores", cores[0] + "," + cores[1], "--tails", "--engine", "runs"});
    EXPECT_EQ(runs.exit_code, 2);
    EXPECT_NE(runs.stderr_text.find("--tails"), std::string::npos) << runs.stderr_text;
}

}  // namespace
