/*
 * Measures latency over a grid of sizes, picks the intervals whose rise or fall stands out, and
 * bisects each one down to a narrow pair of sizes that is then judged. Every figure comes through
 * the caller's `measure`, and an empty result from it unwinds the whole search at once, keeping
 * what was finished before. Falls go through the same bisection as rises by negating the latencies
 * on the way in and the judgement on the way out.
 */
#include "runner/step_search.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/units.hpp"
#include "stats/statistics.hpp"

namespace sweep {

std::optional<Rounds> measure_rounds(const std::vector<std::int64_t> &sizes, int rounds, const MeasureWindow &measure)
{
    Rounds measured;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> round(sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Odd rounds walk the sizes backwards: with three sizes, round 0 visits 0, 1, 2 and
            // round 1 visits 2, 1, 0. Storing by `k` keeps each column on one size.
            const std::size_t k = r % 2 == 0 ? i : sizes.size() - 1 - i;
            const std::optional<double> latency = measure(sizes[k]);
            if (!latency) {
                return std::nullopt;
            }
            round[k] = *latency;
        }
        measured.push_back(std::move(round));
    }
    return measured;
}

std::optional<FoundStep> narrow_step(const StepSearchSettings &settings, std::int64_t low, std::int64_t high,
                                     const MeasureWindow &measure)
{
    FoundStep found;
    found.searched_from = low;
    found.searched_to = high;
    // A resolution of 0 would keep the loop going at a gap of 1, where `mid` equals `low` and
    // choosing the upper half changes nothing.
    const std::int64_t resolution = std::max<std::int64_t>(settings.resolution, 1);
    // From 1000 to 1008 at resolution 1 the gap goes 8, 4, 2, 1: three halvings. An interval
    // already narrow enough goes straight to the final comparison.
    while (high - low > resolution) {
        const std::int64_t mid = low + (high - low) / 2;
        auto rounds = measure_rounds({low, mid, high}, settings.rounds, measure);
        if (!rounds) {
            return std::nullopt;
        }
        HalfChoice choice = choose_half(*rounds, settings.threshold);
        if (choice.half == Half::unclear) {
            // A noisy stretch of the machine: once more, with three times the rounds, before giving up.
            const auto more = measure_rounds({low, mid, high}, 2 * settings.rounds, measure);
            if (!more) {
                return std::nullopt;
            }
            // The first rounds stay in, so 11 rounds become 33 and the second choice rests on all
            // of them.
            rounds->insert(rounds->end(), more->begin(), more->end());
            choice = choose_half(*rounds, settings.threshold);
        }
        ++found.halvings;
        // Set before the interval shrinks, so a search that ends here reports the interval this
        // halving compared.
        found.below_bytes = low;
        found.at_bytes = high;
        if (choice.half == Half::lower) {
            high = mid;
        } else if (choice.half == Half::upper) {
            low = mid;
        } else {
            // Ending here leaves `judged` unset, since the two-size comparison after the loop was
            // not reached.
            found.outcome = choice.half == Half::none ? StepOutcome::none : StepOutcome::unclear;
            found.reason = choice.reason;
            return found;
        }
    }
    found.below_bytes = low;
    found.at_bytes = high;
    auto rounds = measure_rounds({low, high}, settings.final_rounds, measure);
    if (!rounds) {
        return std::nullopt;
    }
    if (judge_step(*rounds, settings.threshold).outcome == StepOutcome::unclear) {
        // As a halving does: once more, with three times the rounds.
        const auto more = measure_rounds({low, high}, 2 * settings.final_rounds, measure);
        if (!more) {
            return std::nullopt;
        }
        rounds->insert(rounds->end(), more->begin(), more->end());
    }
    found.judged = true;
    found.judgement = judge_step(*rounds, settings.threshold);
    found.outcome = found.judgement.outcome;
    found.reason = found.judgement.reason;
    if (found.outcome == StepOutcome::none) {
        found.reason += fmt::format(": the rise spreads over {} to {} bytes", found.searched_from, found.searched_to);
    }
    return found;
}

StepSearch search_steps(const StepSearchSettings &settings, const MeasureWindow &measure,
                        const std::function<void(const StepSearch &)> &changed)
{
    StepSearch search;
    const std::vector<std::int64_t> grid = search_grid(settings.from, settings.to, settings.per_octave);
    const auto rounds = measure_rounds(grid, settings.rounds, measure);
    if (!rounds) {
        // `complete` is not set and `changed` is not called: there is no curve to show.
        return search;
    }
    for (std::size_t k = 0; k < grid.size(); ++k) {
        search.curve.push_back({grid[k], summarize(column(*rounds, k))});
    }
    if (changed) {
        changed(search);
    }
    // Rises, and falls (a rise of the latencies negated), in the order of their sizes.
    std::vector<std::pair<std::size_t, bool>> candidates;
    for (const std::size_t k : step_candidates(grid, *rounds, settings.threshold)) {
        candidates.emplace_back(k, false);
    }
    for (const std::size_t k : step_candidates(grid, negated(*rounds), settings.threshold)) {
        candidates.emplace_back(k, true);
    }
    // Pairs sort by grid index, then false before true, so a rise precedes a fall in the same
    // interval.
    std::sort(candidates.begin(), candidates.end());
    // A fall from 5 to 3 us is seen as a rise from -5 to -3. An empty result stays empty, so a
    // stop still gets through.
    const MeasureWindow falling = [&](std::int64_t size) -> std::optional<double> {
        const std::optional<double> latency = measure(size);
        return latency ? std::optional<double>(-*latency) : std::nullopt;
    };
    for (const auto &[k, falls] : candidates) {
        auto found = narrow_step(settings, grid[k], grid[k + 1], falls ? falling : measure);
        if (!found) {
            // The candidate being narrowed is dropped, while the curve and earlier steps are
            // returned without `complete`.
            return search;
        }
        if (falls) {
            // Its figures as measured: the sides and the jump negated back, the ratio the same.
            found->falls = true;
            StepJudgement &j = found->judgement;
            j.below = negated(j.below);
            j.at = negated(j.at);
            j.jump = negated(j.jump);
            found->reason = "a fall: " + found->reason;
        }
        search.steps.push_back(*found);
        if (changed) {
            changed(search);
        }
    }
    search.complete = true;
    if (changed) {
        changed(search);
    }
    return search;
}

}  // namespace sweep
