// matrix_looks_model: flip_model's simulated matrix (flip_model.hpp's level process for each core's virtual CPU,
// near the others or apart) measured as `matrix` measures it, pass by pass until each pair can say, through the
// tool's own decision code (stats/matrix_looks's plan and runs_wanted, stats/outliers's judge_matrix), to choose
// the looks and state their error rates before measuring this machine.
//
//   build/bench/matrix_looks_model [MATRICES [SEED]]      (default 1000 matrices of 6 cores a row, seed 1)
//
// Each row: a machine (quiet or loaded, as flip_model's matrix), a matrix of 6 to 15 cores (MATRICES x 36 / cores^2
// matrices, at least 20), a plan of runs and looks (first, most; a window of 20 or 10 ms), and a case: one core
// slowed by 0.3 us for the whole matrix; none; or one core slowed by 0.3 us for a spell of a few seconds only (a
// stretch of another job, a virtual CPU kept busy), which is no fault and should not be named slow. Printed: the
// share of matrices that name the slowed core alone, that name another core or a pair slow, that name the spell's
// core as standing out in a spell, and the windows and the time a matrix takes (a window and its round's cost, and
// a second for each pass's job to start). The figures are in docs/figures.md ("Measuring until each pair can say").
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "flip_model.hpp"
#include "model/matrix_record.hpp"
#include "stats/matrix_looks.hpp"
#include "stats/outliers.hpp"

namespace {

using flip_model::LevelProcess;
using flip_model::mixed_level;

struct MatrixMachine {
    const char *name = "quiet";
    double low_us = 0.12;
    double high_us = 0.55;
    double share_apart = 0.3;  // of a core's time apart from the rest
    double core_rate = 0.064;  // changes a second of one core
    double spread = 0.028;
    double disturbed = 0.0;
    double disturbed_log = 0.4;
    double run_s = 0.023;       // a window and its round's cost in the one job
    double pass_start_s = 1.0;  // a pass's job to start and end
};

enum class Case { slowed, unmodified, spell };

struct Tally {
    std::size_t matrices = 0, alone = 0, other_core = 0, pair_named = 0, spell_named = 0;
    double windows = 0.0, seconds = 0.0;
};

Tally simulate(const MatrixMachine &machine, int cores, std::size_t first, std::size_t most, std::size_t step,
               Case what, std::size_t matrices, std::mt19937_64 &random)
{
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::string> nodes;
    for (int a = 0; a < cores; ++a) {
        nodes.push_back(std::to_string(a));
        for (int b = a + 1; b < cores; ++b) {
            pairs.emplace_back(a, b);
        }
    }
    const sweep::MatrixLooks looks = sweep::plan_matrix_looks(first, most, step);
    const sweep::LookRule fixed_rule = first < most ? looks.rule() : sweep::LookRule{};
    Tally tally;
    for (std::size_t m = 0; m < matrices; ++m) {
        std::vector<LevelProcess> apart;
        for (int c = 0; c < cores; ++c) {
            apart.emplace_back(random, machine.share_apart, machine.core_rate);
        }
        sweep::LookRule rule = fixed_rule;  // the pairs seen slow in their first pass, this matrix's own
        std::vector<sweep::PairRecord> records;
        for (const auto &[a, b] : pairs) {
            records.push_back({std::to_string(a), std::to_string(b), 8, {}});
        }
        // The spell: core 0 slowed for 3 s from a random time within the first 6 s.
        const double spell_from = std::uniform_real_distribution<double>(0.0, 6.0)(random);
        const auto slowed_at = [&](int core, double t) {
            if (core != 0) {
                return false;
            }
            return what == Case::slowed || (what == Case::spell && t >= spell_from && t < spell_from + 3.0);
        };
        double t = 0.0;
        std::vector<std::size_t> wanted(pairs.size(), first < most ? first : most);
        std::size_t windows = 0;
        int pass = 0;
        for (;;) {
            // One pass: the windows each pair lacks, a window of every pair that lacks one at a time, in a new order.
            const std::size_t most_lacking = [&] {
                std::size_t lacking = 0;
                for (std::size_t i = 0; i < pairs.size(); ++i) {
                    lacking = std::max(lacking, wanted[i] - records[i].runs.size());
                }
                return lacking;
            }();
            if (most_lacking == 0) {
                break;
            }
            t += machine.pass_start_s;
            for (std::size_t round = 0; round < most_lacking; ++round) {
                std::vector<std::size_t> order(pairs.size());
                std::iota(order.begin(), order.end(), 0);
                std::shuffle(order.begin(), order.end(), random);
                ++pass;
                for (std::size_t i : order) {
                    if (records[i].runs.size() >= wanted[i]) {
                        continue;
                    }
                    const auto [a, b] = pairs[i];
                    double high = 0.0;
                    constexpr int steps = 4;
                    for (int s = 0; s < steps; ++s) {
                        const double from = t + machine.run_s * s / steps;
                        const double to = t + machine.run_s * (s + 1) / steps;
                        const double share_a = apart[static_cast<std::size_t>(a)].high_share(from, to);
                        const double share_b = apart[static_cast<std::size_t>(b)].high_share(from, to);
                        high += (share_a > 0.5 || share_b > 0.5) ? 1.0 / steps : 0.0;
                    }
                    double level = mixed_level(machine.low_us, machine.high_us, high);
                    if (slowed_at(a, t) || slowed_at(b, t)) {
                        level += 0.3;
                    }
                    double log_figure = std::log(level) + std::normal_distribution<double>(0.0, machine.spread)(random);
                    if (machine.disturbed > 0.0 && std::bernoulli_distribution(machine.disturbed)(random)) {
                        log_figure += std::exponential_distribution<double>(1.0 / machine.disturbed_log)(random);
                    }
                    sweep::PairRun run;
                    run.latency_us = std::exp(log_figure);
                    run.pass = pass;
                    records[i].runs.push_back(run);
                    t += machine.run_s;
                    ++windows;
                }
            }
            if (first >= most) {
                break;
            }
            const sweep::MatrixJudgement judged = sweep::judge_matrix(nodes, records, 0.25, rule);
            wanted = sweep::runs_wanted(looks, judged, records, {});
            sweep::mark_seen_slow(looks, judged, records, rule.seen_slow);
        }
        const sweep::MatrixJudgement judged = sweep::judge_matrix(nodes, records, 0.25, rule);
        const sweep::OutlierReport &report = judged.report;
        ++tally.matrices;
        const bool alone = report.slow_nodes.size() == 1 && report.slow_nodes.front().node == "0";
        tally.alone += alone ? 1 : 0;
        tally.other_core += std::any_of(report.slow_nodes.begin(), report.slow_nodes.end(),
                                        [](const sweep::SlowNode &node) { return node.node != "0"; })
                                ? 1
                                : 0;
        const bool named_pair =
            what == Case::slowed
                ? std::any_of(report.slow.begin(), report.slow.end(),
                              [](const sweep::JudgedPair &one) { return one.pair.a != "0" && one.pair.b != "0"; })
                : !report.slow.empty();
        tally.pair_named += named_pair ? 1 : 0;
        tally.spell_named += std::any_of(report.spell_nodes.begin(), report.spell_nodes.end(),
                                         [](const sweep::SlowNode &node) { return node.node == "0"; })
                                 ? 1
                                 : 0;
        tally.windows += static_cast<double>(windows);
        tally.seconds += t;
    }
    return tally;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::size_t matrices = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    MatrixMachine quiet;
    MatrixMachine loaded;
    loaded.name = "loaded";
    loaded.share_apart = 0.45;
    loaded.spread = 0.045;
    loaded.disturbed = 0.05;
    struct Plan {
        std::size_t first, most, step;
        double run_s;  // a window of 20 ms and its round (0.023 s), or of 10 ms (0.013 s)
    };
    const std::vector<Plan> plans = {{15, 15, 15, 0.023}, {12, 12, 12, 0.013}, {8, 16, 8, 0.013}};
    fmt::print("| machine | cores | looks | case | slowed core named alone | another core named | a pair without "
               "it named slow | its core named in a spell | windows a matrix | time a matrix |\n"
               "|---|---:|---|---|---:|---:|---:|---:|---:|---:|\n");
    std::uint64_t row = 0;
    for (const MatrixMachine *machine : {&quiet, &loaded}) {
        for (const int cores : {6, 8, 10, 12, 15}) {
            for (const Plan &plan : plans) {
                for (const Case what : {Case::slowed, Case::unmodified, Case::spell}) {
                    std::mt19937_64 random(seed * 104729 + ++row);
                    const std::size_t count =
                        std::max<std::size_t>(matrices * 36 / static_cast<std::size_t>(cores * cores), 20);
                    MatrixMachine timed = *machine;
                    timed.run_s = plan.run_s;
                    const Tally tally = simulate(timed, cores, plan.first, plan.most, plan.step, what, count, random);
                    const auto pct = [&](std::size_t n) { return 100.0 * static_cast<double>(n) / tally.matrices; };
                    fmt::print("| {} | {} | {} | {} | {:.1f}% | {:.1f}% | {:.1f}% | {:.1f}% | {:.0f} | {:.1f} s |\n",
                               machine->name, cores,
                               fmt::format("{}, {} ms windows",
                                           plan.first < plan.most ? fmt::format("{}, {} more at a time, up to {}",
                                                                                plan.first, plan.step, plan.most)
                                                                  : fmt::format("{} every pair", plan.most),
                                           plan.run_s < 0.02 ? 10 : 20),
                               what == Case::slowed  ? "core 0 slowed"
                               : what == Case::spell ? "a 3 s spell"
                                                     : "none",
                               pct(tally.alone), pct(tally.other_core), pct(tally.pair_named), pct(tally.spell_named),
                               tally.windows / static_cast<double>(tally.matrices),
                               tally.seconds / static_cast<double>(tally.matrices));
                }
            }
        }
    }
    return 0;
}
