// `ab`'s stopping rule: a size is looked at as its pairs come, and each look may spend a share of the error that
// grows with how much of the size's bound is used, so that the early looks, taken on few pairs, spend little and
// the later ones, on many, spend the rest.
//
// The bound is time, not a count alone: `ab` has a budget of seconds for all its sizes (--time-budget), and a
// count of pairs a size may take at most (--max-repeats). The share of the bound used at a look is the larger of
// the two shares, elapsed / budget and pairs / most pairs, at most 1; neither depends on the size's figures, so
// the looks are where they would be whatever the pairs show. By a look at share t the looks so far may have
// missed with chance at most alpha f(t), alpha = 1 - confidence, f a spending function (the table below): f(0) =
// 0, f(1) = 1, never falling. Each look takes the narrowest interval of its pairs (stats/signed_rank.hpp, whose
// exact coverage comes from the law of the signed-rank statistic) whose miss is at most what is left of alpha f(t)
// after the misses of the looks before, and spends that miss; a look whose pairs are too few for what is left
// decides nothing and spends nothing (the rest is carried to later looks). The last look (the size's pairs at the
// most, or a further pass that would end past the budget) takes f = 1: all of alpha that is left. The chance that
// any look's interval misses the true median ratio is at most the sum of the spent misses, at most alpha,
// whatever the figures do between the looks; a wrong verdict needs such a miss.
//
// Why not the even split of stats/sequential.hpp: split evenly, each look's interval is as strict as the last
// one's, so more looks widen every interval; spent as alpha t^2, a look at a third of the bound spends a ninth
// of what the last may, and most of the error is left for the look that has the most pairs. The flip model
// (bench/flip_model.cpp, docs/figures.md) compares the functions of the table on this machine's flips.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/figures.hpp"
#include "stats/sequential.hpp"

namespace sweep {

struct SpendingFunction {
    std::string_view name;                // for the JSON
    std::string_view formula;             // as the summary line shows it
    double (*share)(double t) = nullptr;  // of alpha spent by the share t of the bound, t in [0, 1]
};

// The table: "power-2" (alpha t^2, ab's), "power-3" (alpha t^3), "obrien-fleming" (Lan and DeMets' form of
// O'Brien and Fleming's, 2 - 2 Phi(z_(alpha/2) / sqrt(t)) over alpha at alpha 5%), "even" (alpha t: spent as
// the bound is used up).
std::span<const SpendingFunction> spending_functions();
const SpendingFunction &default_spending();
// nullptr when no function of the table has this name.
const SpendingFunction *find_spending(std::string_view name);

// A size's bound, and where its looks are: at `first_pairs`, then every `step` pairs, and at the last pass.
struct SpendingBound {
    std::size_t first_pairs = 9;
    std::size_t step = 3;
    std::size_t max_pairs = 60;
    double budget_s = 50.0;
    // Below these pairs no interval reaches 95% (stats/signed_rank.hpp: [min, max] of 6 is 96.9%): the first
    // passes run up to these whatever the time, and up to `first_pairs` while the budget allows.
    std::size_t fewest_pairs = 6;

    // The share of the bound used by `pairs` pairs at `elapsed_s`: the larger of the two, at most 1.
    double used(std::size_t pairs, double elapsed_s) const;
    // Whether the pass that gives a size its `pairs`-th pair is its last: the most pairs, or a further pass as long
    // as this one (`pass_s`, started at `elapsed_s`) would end past the budget. Before `first_pairs` a pass is the
    // last only when the budget ends there and it gives `fewest_pairs` or more; before those, never.
    bool last_pass(std::size_t pairs, double elapsed_s, double pass_s) const;
    // Whether a size looks at `pairs` pairs (`last`: the pass that gave them was its last).
    bool looks_at(std::size_t pairs, bool last) const;
};

// The interval a look takes of its pairs' ratios: by signed ranks (stats/signed_rank.hpp, ab's), or the median's
// order statistics (stats/paired.hpp; the flip model compares the two).
enum class PairStatistic { signed_rank, median };

// One size's error budget over its looks: what they spent so far.
class ErrorSpending {
public:
    explicit ErrorSpending(double confidence = 0.95, const SpendingFunction &spending = default_spending(),
                           PairStatistic statistic = PairStatistic::signed_rank)
        : confidence_(confidence), spending_(&spending), statistic_(statistic)
    {}
    // The look at `pairs` judged pairs at the share `used` of the bound (`last`: all that is left may be spent):
    // its interval and the chance of a miss it may spend. The budget is untouched until `spend`.
    Look look(std::size_t pairs, double used, bool last) const;
    // Spends the look's miss when it can decide.
    void spend(const Look &look);
    double spent() const { return spent_; }
    double confidence() const { return confidence_; }
    const SpendingFunction &spending() const { return *spending_; }
    PairStatistic statistic() const { return statistic_; }

private:
    double confidence_ = 0.95;
    const SpendingFunction *spending_;
    PairStatistic statistic_ = PairStatistic::signed_rank;
    double spent_ = 0.0;
};

// A size's comparison at a look: its pairs within one level (stats/paired.hpp, `pairs_within_one_level`)
// judged with the look's interval (by the budget's statistic), and the look's miss spent. The verdict is final
// (`complete`) when it is not `unclear`, or when the look is the last.
SequentialVerdict judge_spending_look(ErrorSpending &budget, const std::vector<Pair> &pairs, double threshold,
                                      double used, bool last);

}  // namespace sweep
