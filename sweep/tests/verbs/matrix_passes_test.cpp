// A real matrix measured until each pair can say: four cores under the launcher the project was built with, the
// ranks on one of them slowed by bench/'s send-delay layer (20 us before each send made there, so that its pairs
// stand far above the rest at any load). Its pairs, seen slow in the first pass, are measured again in a later
// one and named slow; the core stands out alone; no pair gets more than --repeats or fewer than --first-repeats.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/tool.hpp"

namespace {

using namespace sweep::test;

// The launcher's words that give every rank NAME the VALUE.
std::vector<std::string> rank_variable(const std::string &name, const std::string &value)
{
    if (std::string(LATENCY_MPI_LIBRARY) == "openmpi") {
        return {"-x", name + "=" + value};
    }
    return {"-genv", name, value};
}

TEST(MatrixPasses, ASlowedCoresPairsAreMeasuredAgainLaterAndNamedSlow)
{
    const std::vector<std::string> cores = first_usable_cores(4);
    if (cores.size() < 4) {
        GTEST_SKIP() << "the passes need a four-core matrix; this process may run on " << cores.size() << " cores";
    }
    const ScratchDir dir("matrix-passes");
    const std::string json = (dir / "m.json").string();
    std::vector<std::string> args =
        under_built_launcher({"matrix", "--cores", cores[0] + "," + cores[1] + "," + cores[2] + "," + cores[3],
                              "--first-repeats", "8", "--repeats", "16", "--loop", "500", "--json", json});
    for (const auto &[name, value] : {std::pair<std::string, std::string>{"LD_PRELOAD", SEND_DELAY_LAYER},
                                      {"SEND_DELAY_US", "20"},
                                      {"SEND_DELAY_CPU", cores[1]}}) {
        for (const std::string &word : rank_variable(name, value)) {
            args.push_back(word);
        }
    }
    const Finished done = run_tool(args, {}, matrix_time_limit);
    ASSERT_EQ(done.exit_code, 0) << done.stdout_text << done.stderr_text;
    EXPECT_NE(done.stderr_text.find("pairs cannot say yet"), std::string::npos) << done.stderr_text;
    EXPECT_NE(done.stdout_text.find("Stands out: core " + cores[1] + " (in 3 of its 3 pairs)."), std::string::npos)
        << done.stdout_text;

    const nlohmann::json document = nlohmann::json::parse(read_file(json));
    EXPECT_EQ(document["options"]["first_repeats"], 8);
    ASSERT_EQ(document["pairs"].size(), 6u) << document.dump(2);
    for (const nlohmann::json &pair : document["pairs"]) {
        const bool slowed = pair["a"] == cores[1] || pair["b"] == cores[1];
        const int runs = pair["runs"].get<int>();
        if (slowed) {
            EXPECT_EQ(runs, 16) << "seen slow in the first pass, measured again: " << pair.dump();
            EXPECT_EQ(pair["verdict"], "slow") << pair.dump();
        } else {
            EXPECT_TRUE(runs == 8 || runs == 16) << "8 first, 8 more at a look: " << pair.dump();
            EXPECT_NE(pair["verdict"], "slow") << pair.dump();
        }
    }
}

}  // namespace
