// The noisy nodes of a matrix measured with --tails, from a table of matrices: a node whose pairs' 99.9th
// percentiles lie wholly above the typical pair's is named, a pair whose interval reaches over the boundary is
// unclear, and a matrix without tails names nothing.
#include "stats/noisy_nodes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using sweep::PairRecord;
using sweep::PairVerdict;

// A pair of nodes with five runs whose 99.9th percentiles are `tails_us` (none: untimed runs).
PairRecord pair(const std::string &a, const std::string &b, const std::vector<double> &tails_us)
{
    PairRecord record{a, b, 8, {}};
    for (std::size_t i = 0; i < 5; ++i) {
        sweep::PairRun run{1000, 0.3};
        if (!tails_us.empty()) {
            const double tail = tails_us[i % tails_us.size()];
            run.tails = sweep::kept_tails(sweep::RoundTripTails{1000, {0.3, 0.35, 0.4, tail, tail + 1.0, tail + 2.0}});
        }
        record.runs.push_back(run);
    }
    return record;
}

// Every pair of `nodes`, each pair's tails from `tails_of(a, b)`.
std::vector<PairRecord>
matrix(const std::vector<std::string> &nodes,
       const std::function<std::vector<double>(const std::string &, const std::string &)> &tails_of)
{
    std::vector<PairRecord> pairs;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            pairs.push_back(pair(nodes[i], nodes[j], tails_of(nodes[i], nodes[j])));
        }
    }
    return pairs;
}

struct NoisyCase {
    std::string name;
    std::vector<PairRecord> pairs;
    std::vector<std::string> noisy;  // the nodes named
    std::size_t standing_out;        // the pairs whose tails stand out
    std::size_t unclear;
};

void PrintTo(const NoisyCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoisyNodesTest : public testing::TestWithParam<NoisyCase> {};

TEST_P(NoisyNodesTest, NamesTheNodesWhosePairsTailsStandOut)
{
    const sweep::NoisyReport report = sweep::find_noisy_nodes(GetParam().pairs, 0.25);
    std::vector<std::string> named;
    for (const sweep::SlowNode &node : report.noisy_nodes) {
        named.push_back(node.node);
    }
    EXPECT_EQ(named, GetParam().noisy);
    std::size_t standing_out = 0, unclear = 0;
    for (const sweep::TailedPair &judged : report.pairs) {
        standing_out += judged.verdict == PairVerdict::slow ? 1 : 0;
        unclear += judged.tail.count > 0 && judged.verdict == PairVerdict::unclear ? 1 : 0;
    }
    EXPECT_EQ(standing_out, GetParam().standing_out);
    EXPECT_EQ(unclear, GetParam().unclear);
}

const std::vector<std::string> six{"0", "1", "2", "3", "4", "5"};

INSTANTIATE_TEST_SUITE_P(
    Table, NoisyNodesTest,
    testing::Values(
        NoisyCase{"Quiet",
                  matrix(six,
                         [](auto &, auto &) {
                             return std::vector<double>{0.5, 0.6, 0.7};
                         }),
                  {},
                  0,
                  0},
        // One core's every 500th send held 20 us: its five pairs' 99.9th percentiles 10 us higher.
        NoisyCase{"OneNoisyCore",
                  matrix(six,
                         [](auto &a, auto &b) {
                             return a == "2" || b == "2" ? std::vector<double>{10.4, 10.6, 11.0}
                                                         : std::vector<double>{0.5, 0.6, 0.7};
                         }),
                  {"2"},
                  5,
                  0},
        // Above the typical pair by less than the 2 us floor: no tail stands out.
        NoisyCase{"BelowTheFloor",
                  matrix(six,
                         [](auto &a, auto &b) {
                             return a == "2" || b == "2" ? std::vector<double>{1.9, 2.0, 2.1}
                                                         : std::vector<double>{0.5, 0.6, 0.7};
                         }),
                  {},
                  0,
                  0},
        // One noisy link, not a core: one pair stands out, no node has two thirds of its pairs so.
        NoisyCase{
            "OneNoisyPair",
            matrix(
                six,
                [](auto &a, auto &b) {
                    return a == "1" && b == "4" ? std::vector<double>{12.0, 13.0} : std::vector<double>{0.5, 0.6, 0.7};
                }),
            {},
            1,
            0},
        // Runs whose tails spread over the boundary: the pair is unclear, not named.
        NoisyCase{"ReachesOverTheBoundary",
                  matrix(six,
                         [](auto &a, auto &b) {
                             return a == "0" && b == "3" ? std::vector<double>{0.6, 15.0, 0.7, 14.0, 0.5}
                                                         : std::vector<double>{0.5, 0.6, 0.7};
                         }),
                  {},
                  0,
                  1},
        NoisyCase{"Untimed", matrix(six, [](auto &, auto &) { return std::vector<double>{}; }), {}, 0, 0}),
    [](const auto &info) { return info.param.name; });

}  // namespace
