// A matrix measured until each pair can say: on crafted matrices, which pairs the looks measure again and up to
// what, a fault that persists named slow and one seen in the first pass only reported as a spell; on the flip model's
// matrices (bench/flip_model.hpp), the false verdicts within the stated rate and the slowed core found.
#include "stats/matrix_looks.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/flip_model.hpp"

namespace {

using sweep::PairRecord;
using sweep::PairVerdict;

// Every pair of `cores` nodes ("0", "1", ...), each pair's runs in the order measured from `runs_of(a, b)`.
std::vector<PairRecord> matrix(int cores, const std::function<std::vector<double>(int, int)> &runs_of)
{
    std::vector<PairRecord> pairs;
    for (int a = 0; a < cores; ++a) {
        for (int b = a + 1; b < cores; ++b) {
            PairRecord record{std::to_string(a), std::to_string(b), 8, {}};
            for (const double us : runs_of(a, b)) {
                record.runs.push_back(sweep::PairRun{1000, us});
            }
            pairs.push_back(record);
        }
    }
    return pairs;
}

std::vector<std::string> names(int cores)
{
    std::vector<std::string> nodes;
    for (int c = 0; c < cores; ++c) {
        nodes.push_back(std::to_string(c));
    }
    return nodes;
}

// `count` runs about `us` (a spread of a few parts in a thousand, so that every run is at one level).
std::vector<double> steady(double us, std::size_t count)
{
    std::vector<double> runs;
    for (std::size_t i = 0; i < count; ++i) {
        runs.push_back(us * (1.0 + 0.002 * static_cast<double>(i % 5)));
    }
    return runs;
}

std::vector<double> joined(std::vector<double> first, const std::vector<double> &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// One matrix of 6 cores, core 0's pairs' runs as the case gives them, every other pair steady at 0.12 us.
struct SpellCase {
    std::string name;
    std::vector<double> slowed_runs;  // each of core 0's pairs'
    bool in_passes;                   // measured in passes (--first-repeats), where spells are a verdict
    bool seen_slow;                   // core 0's pairs seen slow in their first pass, measured again since
    PairVerdict verdict;              // of core 0's pairs
    bool core_slow;                   // core 0 named slow
    bool core_in_spell;               // core 0 named as standing out in a spell
};

class MatrixSpell : public ::testing::TestWithParam<SpellCase> {};

TEST_P(MatrixSpell, APairIsSlowOnlyWhenItStandsOutWhenMeasuredAgainLater)
{
    const SpellCase &c = GetParam();
    const std::vector<PairRecord> pairs =
        matrix(6, [&](int a, int) { return a == 0 ? c.slowed_runs : steady(0.12, c.slowed_runs.size()); });
    std::vector<char> seen(pairs.size(), 0);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        seen[k] = c.seen_slow && pairs[k].a == "0";
    }
    const sweep::MatrixJudgement judged =
        sweep::judge_matrix(names(6), pairs, 0.25, sweep::LookRule{0.0, 0, seen, c.in_passes});
    for (const sweep::JudgedPair &one : judged.report.pairs) {
        const bool slowed = one.pair.a == "0";
        EXPECT_EQ(one.verdict, slowed ? c.verdict : PairVerdict::typical)
            << one.pair.a << "-" << one.pair.b << ": " << one.why;
    }
    EXPECT_EQ(judged.report.slow_nodes.size() == 1 && judged.report.slow_nodes[0].node == "0", c.core_slow);
    EXPECT_EQ(judged.report.spell_nodes.size() == 1 && judged.report.spell_nodes[0].node == "0", c.core_in_spell);
    EXPECT_EQ(judged.report.slow.size() + judged.report.spell.size() + judged.report.typical + judged.report.unclear,
              judged.report.pair_count);
    // Every word inside its interval: slow wholly above the boundary, typical wholly at or below it.
    for (const sweep::JudgedPair &one : judged.report.pairs) {
        if (one.verdict == PairVerdict::slow) {
            EXPECT_GT(one.low_us, judged.report.boundary_us);
        } else if (one.verdict == PairVerdict::typical) {
            EXPECT_LE(one.high_us, judged.report.boundary_us);
        }
    }
    // Not in passes: judged as a matrix of --repeats runs always was, its words and reasons unchanged.
    if (!c.in_passes) {
        EXPECT_TRUE(judged.report.spell.empty());
        for (const sweep::JudgedPair &one : judged.report.slow) {
            EXPECT_EQ(one.why, fmt::format("lies above {:.3f} us", judged.report.boundary_us));
        }
    }
    if (c.verdict == PairVerdict::spell) {
        const std::string text = sweep::format_outlier_report(judged.report, "core");
        EXPECT_NE(text.find("Spell: 5 pairs stood out above"), std::string::npos) << text;
        EXPECT_NE(text.find("Stood out in one spell only: core 0 (in 5 of its 5 pairs)."), std::string::npos) << text;
        EXPECT_EQ(text.find("Stands out:"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixSpell,
    ::testing::Values(
        // 0.3 us more in every window of the matrix, seen in the first pass and again later: a fault.
        SpellCase{"Persistent", steady(0.42, 14), true, true, PairVerdict::slow, true, false},
        SpellCase{"PersistentWithoutLooks", steady(0.42, 14), false, false, PairVerdict::slow, true, false},
        // 0.3 us more in the first pass only, typical when measured again later: a spell.
        SpellCase{"FirstPassOnly", joined(steady(0.42, 7), steady(0.12, 7)), true, true, PairVerdict::spell, false,
                  true},
        // The same runs without looks: the lower level leaves out what stood out in half the runs.
        SpellCase{"FirstHalfWithoutLooks", joined(steady(0.42, 7), steady(0.12, 7)), false, false, PairVerdict::typical,
                  false, false},
        // One run cannot show a second window: judged on itself, as before.
        SpellCase{"OneRun", {0.42}, true, false, PairVerdict::slow, true, false}),
    [](const ::testing::TestParamInfo<SpellCase> &info) { return info.param.name; });

// Looks at 7, 14 and 21 runs: each look's interval at 1 - 5% / 3, which [min, max] of 7 runs reaches (1 - 2/128).
TEST(MatrixLooks, SplitTheErrorEvenlyOverThePlannedLooks)
{
    const sweep::MatrixLooks looks = sweep::plan_matrix_looks(7, 21, 7);
    ASSERT_EQ(looks.plan.looks.size(), 3u);
    EXPECT_NEAR(looks.look_confidence(), 1.0 - 0.05 / 3.0, 1e-12);
    EXPECT_EQ(looks.next_after(7), 14u);
    EXPECT_EQ(looks.next_after(9), 14u);
    EXPECT_EQ(looks.next_after(14), 21u);
    EXPECT_EQ(looks.next_after(21), 21u);
}

struct WantedCase {
    std::string name;
    std::vector<double> runs;  // of pair 0-1; every other pair steady at 0.12 us with 7 runs
    bool left_out;
    std::size_t wanted;  // for pair 0-1 after this look
};

class MatrixRunsWanted : public ::testing::TestWithParam<WantedCase> {};

TEST_P(MatrixRunsWanted, OnlyThePairsThatCannotSayAreMeasuredAgain)
{
    const WantedCase &c = GetParam();
    const sweep::MatrixLooks looks = sweep::plan_matrix_looks(7, 21, 7);
    const std::vector<PairRecord> pairs =
        matrix(6, [&](int a, int b) { return a == 0 && b == 1 ? c.runs : steady(0.12, 7); });
    const sweep::MatrixJudgement judged = sweep::judge_matrix(names(6), pairs, 0.25, looks.rule());
    std::vector<char> left_out(pairs.size(), 0);
    left_out[0] = c.left_out ? 1 : 0;
    const std::vector<std::size_t> wanted = sweep::runs_wanted(looks, judged, pairs, left_out);
    EXPECT_EQ(wanted[0], c.wanted) << judged.report.pairs[0].why;
    for (std::size_t k = 1; k < pairs.size(); ++k) {
        EXPECT_EQ(wanted[k], 7u) << "a typical pair is done at its first look: " << judged.report.pairs[k].why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixRunsWanted,
    ::testing::Values(WantedCase{"NotMeasuredYet", {}, false, 7},
                      WantedCase{"BelowTheFirstLook", steady(0.12, 3), false, 7},
                      WantedCase{"TypicalIsDone", steady(0.12, 7), false, 7},
                      // Two levels: 4 runs at the lower one reach 1 - 2/16, short of the look's 98.3%.
                      WantedCase{"TooFewAtItsLevelGoesOn", joined(steady(0.12, 4), steady(0.55, 3)), false, 14},
                      // Slow in the first pass only: measured again in a later one.
                      WantedCase{"SlowInTheFirstPassGoesOn", steady(0.42, 7), false, 14},
                      WantedCase{"SlowAfterASecondPassIsDone", steady(0.42, 14), false, 14},
                      WantedCase{"AtTheLastLookIsDone", joined(steady(0.12, 11), steady(0.55, 10)), false, 21},
                      WantedCase{"LeftOutKeepsItsRuns", steady(0.12, 2), true, 2}),
    [](const ::testing::TestParamInfo<WantedCase> &info) { return info.param.name; });

// A pair whose runs at its lower level are too few for the look's confidence says nothing, whatever its figure.
TEST(MatrixLooks, AnIntervalShortOfTheLooksConfidenceLeavesThePairUnclear)
{
    const sweep::MatrixLooks looks = sweep::plan_matrix_looks(7, 21, 7);
    const std::vector<PairRecord> pairs = matrix(
        6, [](int a, int b) { return a == 0 && b == 1 ? joined(steady(0.9, 4), steady(2.5, 3)) : steady(0.12, 7); });
    const sweep::MatrixJudgement judged = sweep::judge_matrix(names(6), pairs, 0.25, looks.rule());
    const sweep::JudgedPair &one = judged.report.pairs[0];
    EXPECT_EQ(one.verdict, PairVerdict::unclear);
    EXPECT_NE(one.why.find("not the look's 98.3%: more runs needed"), std::string::npos) << one.why;
    // Without looks, the same runs give the verdict today's rule gives: [min, max] of the four at 93.75%.
    EXPECT_EQ(sweep::judge_matrix(names(6), pairs, 0.25).report.pairs[0].verdict, PairVerdict::slow);
}

// The flip model's machine (each core's virtual CPU near the others or apart, flip_model.hpp's level process),
// measured pass by pass as the matrix measures: few pairs named slow in unmodified matrices or beside a slowed
// core, and a core slowed by 0.3 us for the whole matrix found in most matrices.
struct ModelTally {
    std::size_t pairs = 0, pairs_named = 0, matrices = 0, found = 0;
};

ModelTally model_matrices(bool slowed, std::size_t matrices, std::uint64_t seed)
{
    constexpr int cores = 6;
    constexpr double low_us = 0.12, high_us = 0.55, run_s = 0.023;
    std::mt19937_64 random(seed);
    const sweep::MatrixLooks looks = sweep::plan_matrix_looks(8, 16, 8);
    ModelTally tally;
    for (std::size_t m = 0; m < matrices; ++m) {
        std::vector<flip_model::LevelProcess> apart;
        for (int c = 0; c < cores; ++c) {
            apart.emplace_back(random, 0.3, 0.064);
        }
        std::vector<PairRecord> pairs = matrix(cores, [](int, int) { return std::vector<double>{}; });
        std::vector<std::size_t> wanted(pairs.size(), looks.first());
        std::vector<char> seen_slow;  // as the verb keeps them: slow in their first pass, measured again
        double t = 0.0;
        for (bool more = true; more;) {
            more = false;
            for (bool lacking = true; lacking;) {
                lacking = false;
                for (std::size_t k = 0; k < pairs.size(); ++k) {
                    if (pairs[k].runs.size() >= wanted[k]) {
                        continue;
                    }
                    lacking = true;
                    const int a = std::stoi(pairs[k].a), b = std::stoi(pairs[k].b);
                    const bool high = apart[static_cast<std::size_t>(a)].high_share(t, t + run_s) > 0.5 ||
                                      apart[static_cast<std::size_t>(b)].high_share(t, t + run_s) > 0.5;
                    const double level = (high ? high_us : low_us) + (slowed && a == 0 ? 0.3 : 0.0);
                    pairs[k].runs.push_back(
                        sweep::PairRun{1000, level * std::exp(std::normal_distribution<double>(0.0, 0.028)(random))});
                    t += run_s;
                }
            }
            const sweep::MatrixJudgement judged = sweep::judge_matrix(names(cores), pairs, 0.25, looks.rule(seen_slow));
            const std::vector<std::size_t> next = sweep::runs_wanted(looks, judged, pairs, {});
            sweep::mark_seen_slow(looks, judged, pairs, seen_slow);
            more = next != wanted;
            wanted = next;
        }
        const sweep::OutlierReport report =
            sweep::judge_matrix(names(cores), pairs, 0.25, looks.rule(seen_slow)).report;
        ++tally.matrices;
        tally.found += report.slow_nodes.size() == 1 && report.slow_nodes[0].node == "0" ? 1 : 0;
        for (const sweep::JudgedPair &one : report.pairs) {
            if (!slowed || one.pair.a != "0") {
                ++tally.pairs;
                tally.pairs_named += one.verdict == PairVerdict::slow ? 1 : 0;
            }
        }
    }
    return tally;
}

TEST(MatrixLooksOnTheFlipModel, FalseSlowPairsStayWithinTheStatedRateAndTheSlowedCoreIsFound)
{
    // A pair of the model's cores may be apart from the rest for the whole of a short matrix: at the upper level all
    // along, a state of that matrix no interval misses, which the few pairs of 6 cores cannot always tell from a
    // slow link (5.3% of the pairs here; docs/figures.md). Twice the stated 5% a pair bounds it.
    const ModelTally unmodified = model_matrices(false, 200, 11);
    EXPECT_LE(static_cast<double>(unmodified.pairs_named), 0.10 * static_cast<double>(unmodified.pairs))
        << unmodified.pairs_named << " of " << unmodified.pairs << " pairs named slow";
    // Beside a slowed core, whose pairs flip between levels of their own, the same.
    const ModelTally slowed = model_matrices(true, 200, 12);
    EXPECT_LE(static_cast<double>(slowed.pairs_named), 0.10 * static_cast<double>(slowed.pairs))
        << slowed.pairs_named << " of " << slowed.pairs << " pairs without the slowed core named slow";
    // The model finds it in about two thirds of its matrices (docs/figures.md); half is the floor here.
    EXPECT_GE(slowed.found * 2, slowed.matrices) << slowed.found << " of " << slowed.matrices;
}

}  // namespace
