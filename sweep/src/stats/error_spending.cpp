/*
 * Spends a size's error allowance over its looks and judges the pairs at each one. SpendingBound
 * turns pairs and seconds into a share of the bound, and ErrorSpending turns that share, less what
 * earlier looks spent, into the miss a look may take. judge_spending_look asks for a look,
 * compares the pairs at the confidence it allows, then spends. The spent sum lives in the
 * ErrorSpending passed in, so a size needs its own object and its looks judged in order.
 */
#include "stats/error_spending.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "stats/paired.hpp"
#include "stats/signed_rank.hpp"
#include "stats/statistics.hpp"
#include "stats/verdict.hpp"

namespace sweep {
namespace {

// NaN and either infinity count as the whole bound used, so they never reach a curve.
double clamped(double t)
{
    return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 1.0;
}

double power_2(double t)
{
    t = clamped(t);
    return t * t;
}

double power_3(double t)
{
    t = clamped(t);
    return t * t * t;
}

double even(double t)
{
    return clamped(t);
}

double obrien_fleming(double t)
{
    t = clamped(t);
    if (t <= 0.0) {
        return 0.0;
    }
    constexpr double z = 1.959963984540054;  // z_(alpha/2) at alpha 5%
    constexpr double alpha = 0.05;
    return std::min(std::erfc(z / std::sqrt(t) / std::sqrt(2.0)) / alpha, 1.0);  // 2 - 2 Phi(x) = erfc(x / sqrt 2)
}

// The first entry is the default. The table has static storage, so the pointers and references
// handed out stay valid.
constexpr std::array<SpendingFunction, 4> table = {{
    {"power-2", "alpha t^2", power_2},
    {"power-3", "alpha t^3", power_3},
    {"obrien-fleming", "O'Brien-Fleming", obrien_fleming},
    {"even", "alpha t", even},
}};

}  // namespace

std::span<const SpendingFunction> spending_functions()
{
    return table;
}

const SpendingFunction &default_spending()
{
    return table.front();
}

const SpendingFunction *find_spending(std::string_view name)
{
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const SpendingFunction &f) { return f.name == name; });
    return found == table.end() ? nullptr : &*found;
}

double SpendingBound::used(std::size_t pairs, double elapsed_s) const
{
    const double by_pairs =
        max_pairs == 0 ? 1.0 : static_cast<double>(pairs) / static_cast<double>(std::max(max_pairs, first_pairs));
    // Without a budget, time uses up nothing and the pairs alone count.
    const double by_time = budget_s > 0.0 ? elapsed_s / budget_s : 0.0;
    return clamped(std::max(by_pairs, by_time));
}

bool SpendingBound::last_pass(std::size_t pairs, double elapsed_s, double pass_s) const
{
    if (pairs < std::min(first_pairs, fewest_pairs)) {
        return false;
    }
    if (pairs >= std::max(max_pairs, first_pairs)) {
        return true;
    }
    // Twice the pass: this one and another like it. With a budget of 50 s, a 6 s pass started at
    // 40 s is the last (52), a 5 s one is not (50).
    return budget_s > 0.0 && elapsed_s + 2.0 * pass_s > budget_s;
}

bool SpendingBound::looks_at(std::size_t pairs, bool last) const
{
    // The first test also keeps the unsigned subtraction from wrapping round.
    return last || (pairs >= first_pairs && (pairs - first_pairs) % std::max<std::size_t>(step, 1) == 0);
}

Look ErrorSpending::look(std::size_t pairs, double used, bool last) const
{
    const double alpha = 1.0 - confidence_;
    // The curve gives a cumulative target, hence the subtraction: half the bound under power-2
    // allows 0.05 * 0.25 = 0.0125, and 0.004 spent before leaves 0.0085.
    const double allowed = last ? alpha - spent_ : std::min(alpha * spending_->share(used), alpha) - spent_;
    Look look;
    look.pairs = pairs;
    look.budget = std::max(allowed, 0.0);
    if (pairs > 0 && look.budget > 0.0) {
        look.interval = statistic_ == PairStatistic::signed_rank && pairs <= signed_rank_most
                            ? signed_rank_interval(pairs, 1.0 - look.budget)
                            : median_interval(pairs, 1.0 - look.budget);
    }
    return look;
}

void ErrorSpending::spend(const Look &look)
{
    if (look.can_decide()) {
        // The interval's actual miss is charged, not the allowance, so the difference stays
        // available to later looks.
        spent_ += 1.0 - look.interval.coverage;
    }
}

namespace {

PairedComparison compare_by(PairStatistic statistic, const std::vector<Pair> &pairs, double threshold,
                            double confidence)
{
    return statistic == PairStatistic::signed_rank ? compare_pairs_signed_rank(pairs, threshold, confidence)
                                                   : compare_pairs(pairs, threshold, confidence);
}

}  // namespace

SequentialVerdict judge_spending_look(ErrorSpending &budget, const std::vector<Pair> &pairs, double threshold,
                                      double used, bool last)
{
    const MatchedPairs matched = pairs_within_one_level(pairs);
    const Look look = budget.look(matched.pairs.size(), used, last);
    SequentialVerdict verdict;
    verdict.pairs_used = pairs.size();
    if (look.can_decide()) {
        verdict.comparison = compare_by(budget.statistic(), matched.pairs, threshold, 1.0 - look.budget);
        budget.spend(look);
    } else {
        // The figures as a 95% look would show them, but no verdict: the look's share is too small for its pairs.
        verdict.comparison = compare_by(budget.statistic(), matched.pairs, threshold, budget.confidence());
        verdict.comparison.verdict = Change::unclear;
        verdict.comparison.reason =
            fmt::format("{} pair{} too few for this look's share of the error ({:.2g}%)", matched.pairs.size(),
                        matched.pairs.size() == 1 ? "" : "s", 100.0 * look.budget);
    }
    // The comparison saw only the matched pairs; the count reported is of all.
    verdict.comparison.pairs = pairs.size();
    if (matched.left_out > 0) {
        verdict.comparison.reason +=
            fmt::format(" ({} of {} pairs within one level)", matched.pairs.size(), pairs.size());
    }
    if (!matched.note.empty()) {
        verdict.comparison.reason += "; " + matched.note;
    }
    verdict.complete = verdict.comparison.verdict != Change::unclear || last;
    return verdict;
}

}  // namespace sweep
