// flip_model: a simulated machine whose latency flips between levels as this one's does, driving the decision code
// of `ab` and `matrix` (stats/sequential, stats/paired, stats/levels, stats/outliers, linked from
// latency_sweep_core), to state the error rates of today's rules and of a few other designs before any is built.
//
//   build/bench/flip_model [SIZES [SEED]]      (default 10000 simulated sizes a row, seed 1)
//   build/bench/flip_model SIZES SEED ab       (ab as built only: whole abs of 24 sizes on stats/error_spending)
//
// Every figure of the model and where it comes from is in docs/figures.md ("A model of this machine's flips").
// What is simulated of `ab`: one size's pairs, each two runs of a 20 ms window, the order of a pair's two runs
// by a coin, a size's next pair one pass later (24 sizes' pairs between), the level of the two cores a
// two-state process (flip_model.hpp) that changes at the rate of fresh launches while runs are launched one by
// one, at the rate inside one job while one job runs them, and each run's figure the mix of the levels its window
// met times a spread within the level. Of `matrix`: the one-job engine's rounds over 6 cores, each core's virtual
// CPU near the others or apart, a pair at the lower level only while both its cores are near.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "flip_model.hpp"
#include "model/figures.hpp"
#include "model/matrix_record.hpp"
#include "stats/error_spending.hpp"
#include "stats/levels.hpp"
#include "stats/outliers.hpp"
#include "stats/paired.hpp"
#include "stats/sequential.hpp"
#include "stats/statistics.hpp"
#include "stats/verdict.hpp"

namespace {

using flip_model::LevelProcess;
using flip_model::mixed_level;

// The machine at one size.
struct Machine {
    std::string name;
    double low_us = 0.12;
    double high_us = 0.55;
    double share_high = 0.5;         // of the time at the upper level
    double spread = 0.035;           // sd of the log of a run's figure within a level
    double disturbed = 0.0;          // share of runs slowed by other jobs
    double disturbed_log = 0.4;      // the mean of their extra log figure (exponential)
    double rate_fresh = 0.67;        // level changes a second while runs are fresh launches
    double rate_job = 0.09;          // inside one job that stays up
    bool flips_at_launches = false;  // fresh launches' extra changes come with the launches, not with time
};

// How the pairs are measured.
struct Engine {
    std::string name;
    bool fresh = true;         // each run a launch of its own (else one job alternating the sides)
    double lead_s = 0.055;     // from a pair's start to its first window (a launch)
    double between_s = 0.055;  // from the end of the first window to the start of the second
    double window_s = 0.020;
    double pair_s = 0.15;  // what a pair costs in wall time
    int sizes = 24;        // sizes a pass goes over: a size's next pair comes a pass later
    // ab's one-job engine, a job a side: what belongs to a job's processes moves its figures at a size by a factor
    // of its own for as long as it lives (the sd of its log), and both jobs are drawn anew at each pass (costing
    // `redraw_s`) or stand for the whole ab.
    double job_offset = 0.0;
    bool jobs_redrawn = false;
    double redraw_s = 0.0;
};

// A change the new side makes.
struct Change {
    double factor = 1.0;
    double added_us = 0.0;
};

struct SimulatedRun {
    double figure = 0.0;
    bool high = false;  // most of its window at the upper level (for the straddle count)
};

struct SimulatedSize {
    std::vector<sweep::Pair> pairs;
    std::vector<double> runs;  // in the order measured, two a pair
    std::size_t straddling = 0;
};

double run_figure(const Machine &machine, double high_share, const Change &change, bool is_new, std::mt19937_64 &random)
{
    double level = mixed_level(machine.low_us, machine.high_us, high_share);
    if (is_new) {
        level = level * change.factor + change.added_us;
    }
    double log_figure = std::log(level) + std::normal_distribution<double>(0.0, machine.spread)(random);
    if (machine.disturbed > 0.0 && std::bernoulli_distribution(machine.disturbed)(random)) {
        log_figure += std::exponential_distribution<double>(1.0 / machine.disturbed_log)(random);
    }
    return std::exp(log_figure);
}

// The machine's levels as an engine's runs meet them: the level process at the rate its runs see, and, where
// launches change the level, the chance that each launch does (the one that makes the rate of fresh launches what
// was measured, over the time a run takes).
struct LevelsMet {
    LevelsMet(const Machine &machine, const Engine &engine, std::mt19937_64 &random)
        : launch_flips(engine.fresh && machine.flips_at_launches),
          levels(random, machine.share_high, engine.fresh && !launch_flips ? machine.rate_fresh : machine.rate_job),
          launch_changes(
              launch_flips ? std::clamp((machine.rate_fresh - machine.rate_job) * engine.pair_s / 2.0, 0.0, 1.0) : 0.0)
    {}

    // The share at the upper level of a window of `window_s` from `t`, whose launch may change the level first.
    double window_share(double t, double window_s, std::mt19937_64 &random)
    {
        if (launch_flips && launch_changes(random)) {
            levels.change_at(t - 1e-6);
        }
        return levels.high_share(t, t + window_s);
    }

    bool launch_flips;
    LevelProcess levels;
    std::bernoulli_distribution launch_changes;
};

SimulatedSize simulate_size(const Machine &machine, const Engine &engine, const Change &change, std::size_t pairs,
                            std::mt19937_64 &random)
{
    LevelsMet levels(machine, engine, random);
    std::bernoulli_distribution coin(0.5);
    const double pass_s = engine.pair_s * engine.sizes;
    SimulatedSize size;
    for (std::size_t k = 0; k < pairs; ++k) {
        const double start = static_cast<double>(k) * pass_s +
                             std::uniform_real_distribution<double>(0.0, pass_s - engine.pair_s)(random);
        const bool new_first = coin(random);
        double t = start + engine.lead_s;
        double figures[2];
        bool high[2];
        for (int position = 0; position < 2; ++position) {
            if (position == 1) {
                t += engine.window_s + engine.between_s;
            }
            const double share = levels.window_share(t, engine.window_s, random);
            const bool is_new = (position == 0) == new_first;
            figures[position] = run_figure(machine, share, change, is_new, random);
            high[position] = share > 0.5;
        }
        size.runs.push_back(figures[0]);
        size.runs.push_back(figures[1]);
        const double base = new_first ? figures[1] : figures[0];
        const double now = new_first ? figures[0] : figures[1];
        size.pairs.push_back({base, now});
        size.straddling += high[0] != high[1] ? 1 : 0;
    }
    return size;
}

// Which of a size's pairs are judged.
enum class Kept {
    all,
    one_level,       // both runs at one level of all the size's runs (stats/levels), strays left out
    matching_levels  // each run at the same level of its own side's runs (lowest with lowest, ...)
};

// A stopping rule: its looks and how much of the error each may spend.
struct Rule {
    std::string name;
    std::vector<std::size_t> looks;  // pairs at each look
    // The miss look j may spend, given what the looks before spent.
    std::function<double(std::size_t j, double spent)> allowed;
    Kept kept = Kept::all;
};

constexpr double alpha = 0.05;
constexpr double threshold = 0.05;

std::vector<std::size_t> looks_from(std::size_t first, std::size_t last, std::size_t step)
{
    std::vector<std::size_t> looks;
    for (std::size_t n = first; n < last; n += step) {
        looks.push_back(n);
    }
    looks.push_back(last);
    return looks;
}

// Today's: the error split evenly over the looks left, what a look did not spend carried forward.
Rule even_split(std::string name, std::size_t first, std::size_t last, Kept kept)
{
    Rule rule{std::move(name), looks_from(first, last, 3), {}, kept};
    const std::size_t count = rule.looks.size();
    rule.allowed = [count](std::size_t j, double spent) { return (alpha - spent) / static_cast<double>(count - j); };
    return rule;
}

// A spending function: by look j the looks may have spent alpha * spend(t_j), t_j = pairs / last pairs.
Rule spending(std::string name, std::size_t first, std::size_t last, std::function<double(double)> spend, Kept kept)
{
    Rule rule{std::move(name), looks_from(first, last, 3), {}, kept};
    const std::vector<std::size_t> looks = rule.looks;
    rule.allowed = [looks, spend](std::size_t j, double spent) {
        const double t = static_cast<double>(looks[j]) / static_cast<double>(looks.back());
        return std::max(alpha * spend(t) - spent, 0.0);
    };
    return rule;
}

double normal_cdf(double z)
{
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

// O'Brien-Fleming-like (Lan-DeMets): 2 - 2 Phi(z_{alpha/2} / sqrt(t)).
double obrien_fleming(double t)
{
    constexpr double z = 1.959963984540054;
    return (2.0 - 2.0 * normal_cdf(z / std::sqrt(t))) / alpha;
}

// The pairs whose two runs lie at one level of the size's runs (stats/levels), strays left out.
std::vector<sweep::Pair> within_one_level(const std::vector<sweep::Pair> &pairs, const std::vector<double> &runs)
{
    const sweep::Levels levels = sweep::find_levels(runs);
    std::vector<sweep::Pair> kept;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const int a = levels.level_of_run[2 * i];
        if (a >= 0 && a == levels.level_of_run[2 * i + 1]) {
            kept.push_back(pairs[i]);
        }
    }
    return kept;
}

// The pairs whose base run lies at the same level of the base side's runs as the new run does of the new side's:
// a change that moves a side's levels (0.1 us more at 8 B is 83% more at the lower level) still compares lower
// with lower. Sides with different counts of levels cannot be matched, and all their pairs are judged.
std::vector<sweep::Pair> at_matching_levels(const std::vector<sweep::Pair> &pairs)
{
    std::vector<double> base;
    std::vector<double> now;
    for (const sweep::Pair &pair : pairs) {
        base.push_back(pair.base);
        now.push_back(pair.now);
    }
    const sweep::Levels base_levels = sweep::find_levels(base);
    const sweep::Levels new_levels = sweep::find_levels(now);
    if (base_levels.levels.size() != new_levels.levels.size()) {
        return pairs;
    }
    std::vector<sweep::Pair> kept;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const int level = base_levels.level_of_run[i];
        if (level >= 0 && level == new_levels.level_of_run[i]) {
            kept.push_back(pairs[i]);
        }
    }
    return kept;
}

struct Outcome {
    sweep::Change verdict = sweep::Change::unclear;
    std::size_t pairs_used = 0;
    bool misses_one = false;  // the last interval shown leaves out 1, the true median ratio of an A/A
};

Outcome judge(const Rule &rule, const SimulatedSize &size)
{
    double spent = 0.0;
    Outcome outcome;
    for (std::size_t j = 0; j < rule.looks.size(); ++j) {
        const std::size_t n = rule.looks[j];
        const std::vector<sweep::Pair> seen(size.pairs.begin(), size.pairs.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<sweep::Pair> judged =
            rule.kept == Kept::one_level
                ? within_one_level(seen, std::vector<double>(size.runs.begin(),
                                                             size.runs.begin() + static_cast<std::ptrdiff_t>(2 * n)))
            : rule.kept == Kept::matching_levels ? at_matching_levels(seen)
                                                 : seen;
        outcome.pairs_used = n;
        const double allowed = rule.allowed(j, spent);
        if (judged.empty() || allowed <= 0.0) {
            continue;
        }
        const sweep::MedianInterval interval = sweep::median_interval(judged.size(), 1.0 - allowed);
        if (interval.coverage < 1.0 - allowed || interval.lower_rank == 0) {
            continue;  // too few pairs for its share: decides nothing, spends nothing
        }
        spent += 1.0 - interval.coverage;
        const sweep::PairedComparison comparison = sweep::compare_pairs(judged, threshold, 1.0 - allowed);
        outcome.verdict = comparison.verdict;
        outcome.misses_one = comparison.ratio_low > 1.0 || comparison.ratio_high < 1.0;
        if (outcome.verdict != sweep::Change::unclear) {
            return outcome;
        }
    }
    return outcome;
}

// Today's rule through the tool's own code, as `ab` calls it.
Outcome judge_today(const sweep::LookPlan &plan, const SimulatedSize &size)
{
    const std::vector<sweep::Pair> seen(size.pairs.begin(),
                                        size.pairs.begin() + static_cast<std::ptrdiff_t>(plan.last_pairs()));
    const sweep::SequentialVerdict verdict = sweep::judge_sequentially(plan, seen, threshold);
    return {verdict.comparison.verdict, verdict.pairs_used,
            verdict.comparison.ratio_low > 1.0 || verdict.comparison.ratio_high < 1.0};
}

struct Tally {
    std::size_t same = 0, regressed = 0, improved = 0, unclear = 0, sizes = 0, pairs = 0, straddling = 0, all_pairs = 0,
                misses_one = 0;
    void add(const Outcome &outcome, const SimulatedSize &size)
    {
        ++sizes;
        pairs += outcome.pairs_used;
        same += outcome.verdict == sweep::Change::same;
        regressed += outcome.verdict == sweep::Change::regressed;
        improved += outcome.verdict == sweep::Change::improved;
        unclear += outcome.verdict == sweep::Change::unclear;
        misses_one += outcome.misses_one ? 1 : 0;
        straddling += size.straddling;
        all_pairs += size.pairs.size();
    }
    double share(std::size_t count) const { return 100.0 * static_cast<double>(count) / static_cast<double>(sizes); }
    double mean_pairs() const { return static_cast<double>(pairs) / static_cast<double>(sizes); }
};

struct Row {
    const Machine *machine;
    const Engine *engine;
    const Rule *rule;  // nullptr: today's, through sweep::judge_sequentially
};

void print_row(const Row &row, std::size_t sizes, std::uint64_t seed)
{
    const sweep::LookPlan plan = sweep::plan_looks(9, 21, 3, 0.95);
    const std::size_t most = row.rule ? row.rule->looks.back() : plan.last_pairs();
    Tally same_binary;
    Tally ten_percent;
    Tally delay;
    std::mt19937_64 random(seed);
    for (const auto &[tally, change] :
         {std::pair<Tally *, Change>{&same_binary, {}}, std::pair<Tally *, Change>{&ten_percent, {1.10, 0.0}},
          std::pair<Tally *, Change>{&delay, {1.0, 0.1}}}) {
        for (std::size_t k = 0; k < sizes; ++k) {
            const SimulatedSize size = simulate_size(*row.machine, *row.engine, change, most, random);
            tally->add(row.rule ? judge(*row.rule, size) : judge_today(plan, size), size);
        }
    }
    const double seconds = 24.0 * same_binary.mean_pairs() * row.engine->pair_s;
    fmt::print(
        "| {} | {} | {} | {:.1f}% | {:.2f}% ({} R, {} i) | {:.2f}% | {:.1f}% | {:.1f}% | {:.1f} | {:.1f} | {:.0f} s | "
        "{:.1f}% |\n",
        row.machine->name, row.engine->name, row.rule ? row.rule->name : "today: 9-21 pairs, even split",
        same_binary.share(same_binary.same), same_binary.share(same_binary.regressed + same_binary.improved),
        same_binary.regressed, same_binary.improved, same_binary.share(same_binary.misses_one),
        ten_percent.share(ten_percent.regressed), delay.share(delay.regressed), same_binary.mean_pairs(),
        ten_percent.mean_pairs(), seconds,
        100.0 * static_cast<double>(same_binary.straddling) / static_cast<double>(same_binary.all_pairs));
}

// A whole ab as verbs/ab runs it, on ab's own decision code (stats/error_spending): the sizes share the machine's
// level process and the time budget; the first `first_pairs` passes take every size, each later pass the sizes
// still unclear; a pass is the last when ab's rule (SpendingBound::last_pass) says so, from the pass's time
// foreseen as its pairs at the engine's pair time; each look's share of the bound from the time its pair's later
// run started. A size's verdict is its first final one.
struct AbTally {
    std::size_t sizes = 0, same = 0, regressed = 0, improved = 0, unclear = 0, pairs = 0, abs = 0, over_60_s = 0,
                misses_one = 0;
    double seconds = 0.0, most_seconds = 0.0;
    double share(std::size_t count) const { return 100.0 * static_cast<double>(count) / static_cast<double>(sizes); }
};

void simulate_ab(const Machine &machine, const Engine &engine, const Change &change, const sweep::SpendingBound &bound,
                 std::mt19937_64 &random, AbTally &tally, const sweep::SpendingFunction &spending,
                 sweep::PairStatistic statistic)
{
    LevelsMet levels(machine, engine, random);
    std::bernoulli_distribution coin(0.5);
    const auto count = static_cast<std::size_t>(engine.sizes);
    std::vector<std::vector<sweep::Pair>> pairs(count);
    std::vector<sweep::ErrorSpending> budgets(count, sweep::ErrorSpending(0.95, spending, statistic));
    std::vector<bool> complete(count, false);
    std::vector<sweep::Change> verdicts(count, sweep::Change::unclear);
    std::vector<bool> misses_one(count, false);  // the final interval leaves out 1, the true ratio of an A/A
    std::normal_distribution<double> job_offset(0.0, engine.job_offset);
    std::vector<std::array<double, 2>> offsets(count);  // each side's job's factor at each size
    const auto draw_jobs = [&] {
        for (auto &offset : offsets) {
            offset = engine.job_offset > 0.0
                         ? std::array<double, 2>{std::exp(job_offset(random)), std::exp(job_offset(random))}
                         : std::array<double, 2>{1.0, 1.0};
        }
    };
    draw_jobs();
    double t = 0.0;
    for (std::size_t pass = 1;; ++pass) {
        std::vector<std::size_t> items;
        for (std::size_t k = 0; k < count; ++k) {
            if (!complete[k] && pass <= std::max(bound.max_pairs, bound.first_pairs)) {
                items.push_back(k);
            }
        }
        if (items.empty()) {
            break;
        }
        if (engine.jobs_redrawn && pass > 1) {
            draw_jobs();
            t += engine.redraw_s;
        }
        const bool last = bound.last_pass(pass, t, engine.pair_s * static_cast<double>(items.size()) + engine.redraw_s);
        std::shuffle(items.begin(), items.end(), random);
        for (std::size_t k : items) {
            const bool new_first = coin(random);
            double run_t = t + engine.lead_s;
            double figures[2];
            double second_start = run_t;
            for (int position = 0; position < 2; ++position) {
                if (position == 1) {
                    run_t += engine.window_s + engine.between_s;
                    second_start = run_t;
                }
                const double share = levels.window_share(run_t, engine.window_s, random);
                const bool is_new = (position == 0) == new_first;
                figures[position] = run_figure(machine, share, change, is_new, random) * offsets[k][is_new ? 1 : 0];
            }
            t += engine.pair_s;
            pairs[k].push_back({new_first ? figures[1] : figures[0], new_first ? figures[0] : figures[1]});
            const std::size_t n = pairs[k].size();
            if (!bound.looks_at(n, last)) {
                continue;
            }
            const sweep::SequentialVerdict verdict =
                sweep::judge_spending_look(budgets[k], pairs[k], threshold, bound.used(n, second_start), last);
            if (verdict.complete) {
                complete[k] = true;
                verdicts[k] = verdict.comparison.verdict;
                misses_one[k] = verdict.comparison.ratio_low > 1.0 || verdict.comparison.ratio_high < 1.0;
            }
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        ++tally.sizes;
        tally.pairs += pairs[k].size();
        tally.same += verdicts[k] == sweep::Change::same;
        tally.regressed += verdicts[k] == sweep::Change::regressed;
        tally.improved += verdicts[k] == sweep::Change::improved;
        tally.unclear += verdicts[k] == sweep::Change::unclear;
        tally.misses_one += misses_one[k] ? 1 : 0;
    }
    ++tally.abs;
    tally.seconds += t;
    tally.most_seconds = std::max(tally.most_seconds, t);
    tally.over_60_s += t > 60.0 ? 1 : 0;
}

void print_ab_row(const Machine &machine, const Engine &engine, const sweep::SpendingBound &bound, std::size_t sizes,
                  std::uint64_t seed, const sweep::SpendingFunction &spending = sweep::default_spending(),
                  sweep::PairStatistic statistic = sweep::PairStatistic::signed_rank)
{
    AbTally same_binary;
    AbTally ten_percent;
    AbTally delay;
    std::mt19937_64 random(seed);
    for (const auto &[tally, change] :
         {std::pair<AbTally *, Change>{&same_binary, {}}, std::pair<AbTally *, Change>{&ten_percent, {1.10, 0.0}},
          std::pair<AbTally *, Change>{&delay, {1.0, 0.1}}}) {
        while (tally->sizes < sizes) {
            simulate_ab(machine, engine, change, bound, random, *tally, spending, statistic);
        }
    }
    const auto mean = [](const AbTally &tally) { return tally.seconds / static_cast<double>(tally.abs); };
    fmt::print("| {} | {} | {}-{} pairs or {:g} s, {}, {} | {:.1f}% | {:.2f}% ({} R, {} i) | {:.2f}% | {:.1f}% | "
               "{:.1f}% | {:.1f} | {:.0f} s (most {:.0f} s) | {:.0f} s |\n",
               machine.name, engine.name, bound.first_pairs, bound.max_pairs, bound.budget_s, spending.formula,
               statistic == sweep::PairStatistic::signed_rank ? "signed ranks" : "median",
               same_binary.share(same_binary.same), same_binary.share(same_binary.regressed + same_binary.improved),
               same_binary.regressed, same_binary.improved, same_binary.share(same_binary.misses_one),
               ten_percent.share(ten_percent.regressed), delay.share(delay.regressed),
               static_cast<double>(same_binary.pairs) / static_cast<double>(same_binary.sizes), mean(same_binary),
               same_binary.most_seconds, mean(ten_percent));
}

// The process's rate and shares as simulated against what was set.
void check_process(std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    for (const double rate : {0.09, 0.67}) {
        for (const double share : {0.5, 0.65}) {
            LevelProcess process(random, share, rate);
            const double span = 200000.0;
            double high = 0.0;
            for (double t = 0.0; t < span; t += 1.0) {
                high += process.high_share(t, t + 1.0);
            }
            fmt::print("process check: set {:.2f} changes/s, {:.2f} high; simulated {:.3f} changes/s, {:.3f} high\n",
                       rate, share, static_cast<double>(process.changes()) / span, high / span);
        }
    }
}

// The matrix: 6 cores, 15 runs a pair of a 20 ms window in one job, each core's virtual CPU near the others or
// apart (its own two-state process), a pair at the lower level while both cores are near; a slowed core adds
// slow_us to each of its pairs' figures.
struct MatrixModel {
    double low_us = 0.12;
    double high_us = 0.55;
    double share_apart = 0.3;  // of a core's time apart from the rest
    double core_rate = 0.064;  // changes a second of one core: a pair's level then changes about 0.09 a second
    double spread = 0.028;
    double disturbed = 0.0;
    double disturbed_log = 0.4;
    double run_s = 0.023;  // a window and its round's cost in the one job
    int cores = 6;
    int repeats = 15;
};

struct MatrixTally {
    std::size_t matrices = 0, named_alone = 0, named_other = 0, named_pair = 0;
};

MatrixTally simulate_matrices(const MatrixModel &model, int slowed_core, double slow_us, std::size_t matrices,
                              std::mt19937_64 &random)
{
    MatrixTally tally;
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < model.cores; ++a) {
        for (int b = a + 1; b < model.cores; ++b) {
            pairs.emplace_back(a, b);
        }
    }
    for (std::size_t m = 0; m < matrices; ++m) {
        std::vector<LevelProcess> apart;
        for (int c = 0; c < model.cores; ++c) {
            apart.emplace_back(random, model.share_apart, model.core_rate);
        }
        std::vector<sweep::PairRecord> records;
        for (const auto &[a, b] : pairs) {
            records.push_back({std::to_string(a), std::to_string(b), 8, {}});
        }
        double t = 0.0;
        for (int pass = 1; pass <= model.repeats; ++pass) {
            std::vector<std::size_t> order(pairs.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            if (pass > 1) {
                std::shuffle(order.begin(), order.end(), random);
            }
            for (std::size_t i : order) {
                const auto [a, b] = pairs[i];
                // The pair's share of the window at the upper level: either core apart. The two cores' processes
                // are sampled at a few points of the window (their changes are rare against 20 ms).
                double high = 0.0;
                constexpr int steps = 4;
                for (int s = 0; s < steps; ++s) {
                    const double from = t + model.run_s * s / steps;
                    const double to = t + model.run_s * (s + 1) / steps;
                    const double share_a = apart[static_cast<std::size_t>(a)].high_share(from, to);
                    const double share_b = apart[static_cast<std::size_t>(b)].high_share(from, to);
                    high += (share_a > 0.5 || share_b > 0.5) ? 1.0 / steps : 0.0;
                }
                double level = mixed_level(model.low_us, model.high_us, high);
                if (a == slowed_core || b == slowed_core) {
                    level += slow_us;
                }
                double log_figure = std::log(level) + std::normal_distribution<double>(0.0, model.spread)(random);
                if (model.disturbed > 0.0 && std::bernoulli_distribution(model.disturbed)(random)) {
                    log_figure += std::exponential_distribution<double>(1.0 / model.disturbed_log)(random);
                }
                sweep::PairRun run;
                run.latency_us = std::exp(log_figure);
                run.pass = pass;
                records[i].runs.push_back(run);
                t += model.run_s;
            }
        }
        const sweep::OutlierReport report = sweep::find_outliers(records, 0.25);
        ++tally.matrices;
        const bool alone =
            report.slow_nodes.size() == 1 && report.slow_nodes.front().node == std::to_string(slowed_core);
        tally.named_alone += alone ? 1 : 0;
        tally.named_other += !report.slow_nodes.empty() && !alone ? 1 : 0;
        tally.named_pair += report.slow.empty() ? 0 : 1;
    }
    return tally;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::size_t sizes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    check_process(seed);
    if (argc > 3 && std::string(argv[3]) == "spread") {
        // Today's A/A `same` against the spread within a level, to set the spread from the same rates seen.
        const Engine launches{"a launch a run", true, 0.055, 0.055, 0.020, 0.15, 24};
        fmt::print("\n| machine | engine | rule | A/A same | A/A REGRESSED or improved | A/A interval misses 1 | 10% "
                   "slower found | +0.1 us found | "
                   "pairs a size (A/A) | pairs a size (10%) | 24 sizes' time (A/A) | pairs across levels |\n");
        for (const double spread : {0.015, 0.02, 0.025, 0.03, 0.035, 0.04, 0.05}) {
            for (const double disturbed : {0.0, 0.05}) {
                Machine machine{fmt::format("spread {:.3f}, {:.0f}% disturbed", spread, disturbed * 100),
                                0.12,
                                0.55,
                                0.5,
                                spread,
                                disturbed,
                                0.4,
                                0.67,
                                0.09,
                                false};
                print_row({&machine, &launches, nullptr}, sizes, seed);
            }
        }
        return 0;
    }

    const Machine quiet{"MPICH 8 B, quiet", 0.12, 0.55, 0.5, 0.028, 0.0, 0.4, 0.67, 0.09, false};
    Machine quiet_launches = quiet;
    quiet_launches.name = "MPICH 8 B, quiet, flips at launches";
    quiet_launches.flips_at_launches = true;
    Machine quiet_spell = quiet;  // a spell of frequent changes, as in one block of "How often the level changes"
    quiet_spell.name = "MPICH 8 B, quiet, a spell of 2 changes/s";
    quiet_spell.rate_fresh = 2.0;
    const Machine openmpi{"Open MPI 1 KiB, quiet", 0.42, 1.07, 0.5, 0.028, 0.0, 0.4, 0.67, 0.09, false};
    const Machine large{"1 MiB, quiet (no levels)", 120.0, 120.0, 0.0, 0.028, 0.0, 0.4, 0.67, 0.09, false};
    const Machine loaded{"MPICH 8 B, loaded", 0.12, 0.55, 0.65, 0.045, 0.05, 0.4, 0.67, 0.09, false};
    const Machine loaded_large{"1 MiB, loaded (no levels)", 120.0, 120.0, 0.0, 0.045, 0.05, 0.4, 0.67, 0.09, false};

    const Engine launches{"a launch a run", true, 0.055, 0.055, 0.020, 0.15, 24};
    const Engine launches_loaded{"a launch a run", true, 0.096, 0.096, 0.020, 0.24, 24};
    const Engine close_launches{"next launch started while the last ends", true, 0.055, 0.005, 0.020, 0.10, 24};
    const Engine one_job{"one job, the sides window by window", false, 0.003, 0.003, 0.020, 0.046, 24};

    const Rule today = even_split("even split, 9-21 pairs (today's, re-implemented)", 9, 21, Kept::all);
    const Rule today_60 = even_split("even split, 9-60 pairs", 9, 60, Kept::all);
    const Rule within = even_split("within a level, even split, 9-21", 9, 21, Kept::one_level);
    const Rule power2 = spending(
        "spending alpha t^2, 9-60", 9, 60, [](double t) { return t * t; }, Kept::all);
    const Rule power3 = spending(
        "spending alpha t^3, 9-60", 9, 60, [](double t) { return t * t * t; }, Kept::all);
    const Rule obf = spending("O'Brien-Fleming spending, 9-60", 9, 60, obrien_fleming, Kept::all);
    const Rule power2_30 = spending(
        "spending alpha t^2, 9-30", 9, 30, [](double t) { return t * t; }, Kept::all);
    const Rule within_power2_30 = spending(
        "within a level, spending alpha t^2, 9-30", 9, 30, [](double t) { return t * t; }, Kept::one_level);
    const Rule within_power2 = spending(
        "within a level, spending alpha t^2, 9-60", 9, 60, [](double t) { return t * t; }, Kept::one_level);
    const Rule matching = even_split("at matching levels of each side, even split, 9-21", 9, 21, Kept::matching_levels);
    const Rule matching_power2_30 = spending(
        "at matching levels of each side, spending alpha t^2, 9-30", 9, 30, [](double t) { return t * t; },
        Kept::matching_levels);
    const Rule matching_power2 = spending(
        "at matching levels of each side, spending alpha t^2, 9-60", 9, 60, [](double t) { return t * t; },
        Kept::matching_levels);

    fmt::print("\n{} simulated sizes a row and change; seed {}\n\n", sizes, seed);
    fmt::print("| machine | engine | rule | A/A same | A/A REGRESSED or improved | A/A interval misses 1 | 10% slower "
               "found | +0.1 us found | "
               "pairs a size (A/A) | pairs a size (10%) | 24 sizes' time (A/A) | pairs across levels |\n");
    fmt::print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    const std::vector<Row> rows = {
        {&quiet, &launches, nullptr},
        {&quiet, &launches, &today},
        {&quiet_launches, &launches, nullptr},
        {&openmpi, &launches, nullptr},
        {&large, &launches, nullptr},
        {&loaded, &launches_loaded, nullptr},
        {&loaded_large, &launches_loaded, nullptr},
        {&quiet, &launches, &today_60},
        {&quiet, &launches, &within},
        {&quiet, &launches, &power2},
        {&quiet, &launches, &power3},
        {&quiet, &launches, &obf},
        {&quiet, &launches, &within_power2},
        {&quiet, &launches, &power2_30},
        {&quiet, &launches, &within_power2_30},
        {&openmpi, &launches, &within_power2},
        {&large, &launches, &within_power2},
        {&loaded, &launches_loaded, &within},
        {&loaded, &launches_loaded, &power2},
        {&loaded, &launches_loaded, &within_power2},
        {&loaded, &launches_loaded, &within_power2_30},
        {&loaded_large, &launches_loaded, &within_power2},
        {&quiet, &close_launches, nullptr},
        {&quiet_launches, &close_launches, nullptr},
        {&quiet, &one_job, nullptr},
        {&quiet, &one_job, &within_power2},
        {&loaded, &one_job, nullptr},
        {&loaded, &one_job, &within_power2},
        {&quiet, &launches, &matching},
        {&quiet, &launches, &matching_power2_30},
        {&loaded, &launches_loaded, &matching_power2},
        {&quiet, &one_job, &matching_power2},
        {&loaded, &one_job, &matching_power2},
        {&quiet_spell, &launches, nullptr},
        {&quiet_spell, &launches, &matching_power2_30},
        {&quiet_spell, &one_job, &matching_power2},
    };
    std::uint64_t row_seed = seed;
    if (argc <= 3 || std::string(argv[3]) != "ab") {
        for (const Row &row : rows) {
            print_row(row, sizes, ++row_seed * 7919);
        }
    }

    // ab as built: pairs at matching levels of each side, error spent as alpha t^2 of the bound, whole abs of 24
    // sizes sharing the machine and the time budget.
    fmt::print("\nab as built: whole abs of 24 sizes, {} simulated sizes a row and change; seed {}\n\n", sizes, seed);
    const auto ab_header = [] {
        fmt::print("| machine | engine | bound, spending, interval | A/A same | A/A REGRESSED or improved | A/A "
                   "interval misses 1 | 10% slower found | +0.1 us found | pairs a size (A/A) | an ab's time (A/A) | "
                   "an ab's time (10%) |\n");
        fmt::print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    };
    ab_header();
    // ab's one-job engine as built, a job a side, each job 2.5% off at a size (the sd of its log; measured: one
    // job lay 3 to 4% above the other at some sizes for a whole ab), a pair 0.05 s, both drawn anew at each pass
    // (0.3 s), and, to compare, standing for the whole ab.
    const Engine two_jobs_standing{"a job a side, standing", false, 0.003, 0.003, 0.010, 0.05, 24, 0.025, false, 0.0};
    const Engine two_jobs_redrawn{
        "a job a side, drawn anew each pass", false, 0.003, 0.003, 0.010, 0.05, 24, 0.025, true, 0.3};
    const sweep::SpendingBound built{9, 3, 60, 50.0};
    const sweep::SpendingBound pairs_30{9, 3, 30, 50.0};
    const sweep::SpendingBound long_budget{9, 3, 60, 100.0};
    const std::vector<std::tuple<const Machine *, const Engine *, const sweep::SpendingBound *>> ab_rows = {
        {&quiet, &launches, &built},
        {&quiet, &launches, &pairs_30},
        {&quiet_launches, &launches, &built},
        {&quiet_spell, &launches, &built},
        {&openmpi, &launches, &built},
        {&large, &launches, &built},
        {&loaded, &launches_loaded, &built},
        {&loaded, &launches_loaded, &long_budget},
        {&loaded_large, &launches_loaded, &built},
        {&quiet, &two_jobs_standing, &built},
        {&quiet, &two_jobs_redrawn, &built},
        {&loaded, &two_jobs_redrawn, &built},
    };
    for (const auto &[machine, engine, bound] : ab_rows) {
        print_ab_row(*machine, *engine, *bound, sizes, ++row_seed * 7919);
    }
    // The spending functions of the table and the two intervals, on the quiet machine and the loaded one.
    fmt::print("\nthe stopping rule's parts, the bound ab's default\n\n");
    ab_header();
    for (const Machine *machine : {&quiet, &loaded}) {
        for (const sweep::SpendingFunction &f : sweep::spending_functions()) {
            for (const auto statistic : {sweep::PairStatistic::signed_rank, sweep::PairStatistic::median}) {
                print_ab_row(*machine, machine == &quiet ? launches : launches_loaded, built, sizes, ++row_seed * 7919,
                             f, statistic);
            }
        }
    }
    if (argc > 3 && std::string(argv[3]) == "ab") {
        return 0;
    }

    fmt::print("\nmatrix of 6 cores, 15 runs a pair in one job, core 0 slowed by 0.3 us\n\n");
    fmt::print("| machine | slowed core named alone | another core named | unmodified: a pair named | unmodified: "
               "a core named |\n|---|---:|---:|---:|---:|\n");
    const std::size_t matrices = std::max<std::size_t>(sizes / 10, 100);
    MatrixModel quiet_matrix;
    MatrixModel loaded_matrix;
    loaded_matrix.share_apart = 0.45;
    loaded_matrix.spread = 0.045;
    loaded_matrix.disturbed = 0.05;
    for (const auto &[name, model] : {std::pair<const char *, MatrixModel>{"quiet", quiet_matrix},
                                      std::pair<const char *, MatrixModel>{"loaded", loaded_matrix}}) {
        std::mt19937_64 random(seed * 104729);
        const MatrixTally slowed = simulate_matrices(model, 0, 0.3, matrices, random);
        const MatrixTally unmodified = simulate_matrices(model, -1, 0.0, matrices, random);
        const auto share = [](std::size_t count, std::size_t of) {
            return 100.0 * static_cast<double>(count) / static_cast<double>(of);
        };
        fmt::print("| {} | {:.1f}% | {:.1f}% | {:.1f}% | {:.1f}% |\n", name, share(slowed.named_alone, matrices),
                   share(slowed.named_other, matrices), share(unmodified.named_pair, matrices),
                   share(unmodified.named_other, matrices));
    }
    return 0;
}
