/*
 * Shares an allowed error out over a fixed series of looks, then judges a growing list of pairs at
 * those looks only. plan_looks settles each look's share and interval before any pair is seen, and
 * compare_at_look turns the share back into a confidence for compare_pairs. judge_sequentially
 * replays the looks from the first, while judge_latest_look takes just the one at the present
 * count. The looks stand in strictly rising order of pairs, which the binary searches rely on.
 */
#include "stats/sequential.hpp"

#include <algorithm>

namespace sweep {

const Look *LookPlan::at(std::size_t pairs) const
{
    const auto found = std::lower_bound(looks.begin(), looks.end(), pairs,
                                        [](const Look &look, std::size_t n) { return look.pairs < n; });
    return found != looks.end() && found->pairs == pairs ? &*found : nullptr;
}

const Look *LookPlan::latest(std::size_t pairs) const
{
    const auto after = std::upper_bound(looks.begin(), looks.end(), pairs,
                                        [](std::size_t n, const Look &look) { return n < look.pairs; });
    // The look before the first one beyond `pairs`: with looks at 9 and 12, 11 pairs give the look
    // at 9.
    return after == looks.begin() ? nullptr : &*(after - 1);
}

double LookPlan::spent() const
{
    double total = 0.0;
    for (const Look &look : looks) {
        // A look that cannot decide can give no wrong verdict, so it counts nothing, just as
        // plan_looks takes nothing off for it.
        total += look.can_decide() ? 1.0 - look.interval.coverage : 0.0;
    }
    return total;
}

LookPlan plan_looks(std::size_t first, std::size_t last, std::size_t step, double confidence)
{
    first = std::max<std::size_t>(first, 1);
    last = std::max(last, first);
    step = std::max<std::size_t>(step, 1);
    std::vector<std::size_t> at;
    for (std::size_t pairs = first; pairs < last; pairs += step) {
        at.push_back(pairs);
    }
    // The last look is added apart, so it is there even when the steps miss it: 9 to 20 by 3 gives
    // 9, 12, 15, 18, 20.
    at.push_back(last);

    LookPlan plan;
    plan.confidence = confidence;
    double left = 1.0 - confidence;
    GrowingMedianInterval intervals;
    for (std::size_t j = 0; j < at.size(); ++j) {
        Look look;
        look.pairs = at[j];
        // For five looks from 9 pairs at 95%, the first may spend 0.05 / 5 = 0.01. [min, max] of 9
        // misses by 2/512 = 0.0039, so the second may spend 0.0461 / 4 = 0.0115.
        look.budget = left / static_cast<double>(at.size() - j);
        look.interval = intervals.at(look.pairs, 1.0 - look.budget);
        if (look.can_decide()) {
            left -= 1.0 - look.interval.coverage;
        }
        plan.looks.push_back(look);
    }
    return plan;
}

PairedComparison compare_at_look(const std::vector<Pair> &pairs, double threshold, const Look &look)
{
    // The same 1 - budget that plan_looks used, so exactly look.pairs pairs meet the interval that
    // was planned for them.
    return compare_pairs(pairs, threshold, 1.0 - look.budget);
}

SequentialVerdict judge_sequentially(const LookPlan &plan, const std::vector<Pair> &pairs, double threshold)
{
    SequentialVerdict verdict;
    verdict.comparison.reason = "no look yet";
    for (const Look &look : plan.looks) {
        if (look.pairs > pairs.size()) {
            break;
        }
        // Only the pairs this look was planned for: later ones, though already measured, must not
        // sway it.
        const std::vector<Pair> seen(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(look.pairs));
        verdict.comparison = compare_at_look(seen, threshold, look);
        verdict.pairs_used = look.pairs;
        if (verdict.comparison.verdict != Change::unclear || look.pairs == plan.last_pairs()) {
            verdict.complete = true;
            break;
        }
    }
    return verdict;
}

}  // namespace sweep

namespace sweep {

SequentialVerdict judge_latest_look(const LookPlan &plan, const std::vector<Pair> &pairs, double threshold)
{
    SequentialVerdict verdict;
    verdict.comparison.reason = "no look yet";
    const Look *look = plan.at(pairs.size());
    if (look == nullptr) {
        return verdict;
    }
    verdict.comparison = compare_at_look(pairs, threshold, *look);
    verdict.pairs_used = look->pairs;
    verdict.complete = verdict.comparison.verdict != Change::unclear || look->pairs == plan.last_pairs();
    return verdict;
}

}  // namespace sweep
