/*
 * Turns rounds of latencies into decisions about jumps between message sizes. The figures from
 * rounds follow one path: take a difference within each round, summarize those differences into a
 * median and its interval, then compare that with a threshold in microseconds. search_grid gives
 * the ascending sizes, step_candidates points at intervals of that grid, choose_half picks the
 * side of a midpoint, and judge_step gives the final outcome with its reason.
 * jump_between_neighbours works from finished summaries instead of rounds. No state is kept
 * between calls, and rounds lacking the expected number of columns are left out of the
 * differences.
 */
#include "stats/steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stats/statistics.hpp"
#include "stats/verdict.hpp"

namespace sweep {

namespace {

// Whether the rounds carry a median interval at the verdicts' confidence.
bool enough_rounds(const Summary &summary)
{
    return summary.count >= samples_for(0.95) && std::isfinite(summary.ci_low) && std::isfinite(summary.ci_high);
}

std::string too_few(const Summary &summary)
{
    return summary.count == 0 ? "no rounds measured"
                              : fmt::format("too few rounds ({}) for an interval at 95%: {} at least", summary.count,
                                            samples_for(0.95));
}

}  // namespace

std::vector<std::int64_t> search_grid(std::int64_t from, std::int64_t to, int per_octave)
{
    std::vector<std::int64_t> sizes;
    if (from > to || per_octave < 1) {
        return sizes;
    }
    // Keeps the grid strictly ascending and within [from, to] by dropping whatever is not above
    // the last size kept, so callers may offer duplicates but must offer sizes in rising order.
    const auto add = [&](std::int64_t size) {
        if (size >= from && size <= to && (sizes.empty() || size > sizes.back())) {
            sizes.push_back(size);
        }
    };
    // Has to come first: with from = 100 it makes add refuse 0 to 16 and the smaller octave sizes.
    add(from);
    for (std::int64_t size = 0; size <= 16; ++size) {
        add(size);
    }
    // Starts one step past 2^4 = 16, which the loop above covers. With 8 an octave the first sizes
    // are 2^(33/8) = 17.4, kept as 17, then 19 and 21. With 16 an octave the first two both round
    // to 17 and add drops the second.
    for (int i = 4 * per_octave + 1;; ++i) {
        const double size = std::round(std::exp2(static_cast<double>(i) / per_octave));
        // Tested before the cast below, so a value too large for std::int64_t is never converted;
        // `to` itself is added after the loop.
        if (size >= static_cast<double>(to)) {
            break;
        }
        add(static_cast<std::int64_t>(size));
    }
    add(to);
    return sizes;
}

// Rounds too short to have column k are skipped, so the result can be shorter than `rounds` and
// its positions need not match round numbers.
std::vector<double> column(const Rounds &rounds, std::size_t k)
{
    std::vector<double> values;
    values.reserve(rounds.size());
    for (const std::vector<double> &round : rounds) {
        if (k < round.size()) {
            values.push_back(round[k]);
        }
    }
    return values;
}

std::string to_string(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::step:
        return "step";
    case StepOutcome::none:
        return "none";
    case StepOutcome::unclear:
        return "unclear";
    }
    return "?";
}

namespace {

// The least rise beyond its course, as a share of the latency, that the coarse sweep points at: large messages
// spread by more than a fixed threshold between windows.
constexpr double candidate_share = 0.10;

}  // namespace

// Sizes must be strictly ascending, since slopes divide by their widths. For sizes 64, 128, 192,
// 256 at 1.0, 1.1, 1.8, 1.9 us, the middle interval rises 0.7 where its neighbours' slope explains
// 0.1; the excess of 0.6 is above max(0.3, 10% of 1.1), so k = 1 is returned.
std::vector<std::size_t> step_candidates(const std::vector<std::int64_t> &sizes, const Rounds &rounds, double threshold)
{
    std::vector<std::size_t> candidates;
    if (sizes.size() < 2) {
        return candidates;
    }
    const std::size_t intervals = sizes.size() - 1;
    for (std::size_t k = 0; k < intervals; ++k) {
        const auto width = [&](std::size_t j) { return static_cast<double>(sizes[j + 1] - sizes[j]); };
        std::vector<double> excess;
        for (const std::vector<double> &round : rounds) {
            if (round.size() != sizes.size()) {
                continue;
            }
            const auto rise = [&](std::size_t j) { return round[j + 1] - round[j]; };
            double slope = -1.0;  // the smaller of the neighbours' slopes; none known yet
            for (const std::size_t j : {k - 1, k + 1}) {
                if (j < intervals && j != k) {  // k - 1 wraps round for k = 0
                    const double s = rise(j) / width(j);
                    slope = slope < 0 ? s : std::min(slope, s);
                }
            }
            // With only two sizes there is no neighbour, the slope is clamped from -1 to 0 and the
            // whole rise counts as excess.
            excess.push_back(rise(k) - std::max(slope, 0.0) * width(k));
        }
        const Summary summary = summarize(excess);
        const double latency = median_of(column(rounds, k));
        if (enough_rounds(summary) && summary.median > std::max(threshold, candidate_share * std::abs(latency))) {
            candidates.push_back(k);
        }
    }
    return candidates;
}

HalfChoice choose_half(const Rounds &rounds, double threshold)
{
    std::vector<double> excess;
    for (const std::vector<double> &round : rounds) {
        if (round.size() == 3) {
            // Latencies 1.0, 1.0, 2.0 give 0 - 1.0 = -1.0: a negative excess means the upper half
            // holds the rise.
            excess.push_back((round[1] - round[0]) - (round[2] - round[1]));
        }
    }
    HalfChoice choice;
    choice.excess = summarize(excess);
    const Summary &e = choice.excess;
    const std::string interval = fmt::format("{:.2f} to {:.2f} us", e.ci_low, e.ci_high);
    if (!enough_rounds(e)) {
        choice.half = Half::unclear;
        choice.reason = too_few(e);
    } else if (e.ci_low > threshold) {
        choice.half = Half::lower;
        choice.reason = fmt::format("the lower half rises more: {} above {:.2f} us", interval, threshold);
    } else if (e.ci_high < -threshold) {
        choice.half = Half::upper;
        choice.reason = fmt::format("the upper half rises more: {} below {:.2f} us", interval, -threshold);
    } else if (e.ci_low >= -threshold && e.ci_high <= threshold) {
        choice.half = Half::none;
        choice.reason = fmt::format("the halves rise alike: {} inside {:.2f} us either way", interval, threshold);
    } else {
        choice.half = Half::unclear;
        choice.reason = fmt::format("the halves' difference {} reaches across {:.2f} us or -{:.2f} us", interval,
                                    threshold, threshold);
    }
    return choice;
}

// Both comparisons are strict, so an interval touching the threshold is unclear. A fall of any
// depth lies below the threshold and gives none; to find falls, pass the rounds through negated
// first.
StepOutcome judge_jump(const Summary &jump, double threshold)
{
    if (!enough_rounds(jump)) {
        return StepOutcome::unclear;
    }
    if (jump.ci_low > threshold) {
        return StepOutcome::step;
    }
    if (jump.ci_high < threshold) {
        return StepOutcome::none;
    }
    return StepOutcome::unclear;
}

std::string jump_reason(const Summary &jump, double threshold)
{
    if (!enough_rounds(jump)) {
        return too_few(jump);
    }
    const std::string interval = fmt::format("the jump's interval {:.2f} to {:.2f} us", jump.ci_low, jump.ci_high);
    // Asks judge_jump again rather than repeating its tests, so the words always agree with the
    // outcome.
    switch (judge_jump(jump, threshold)) {
    case StepOutcome::step:
        return fmt::format("{} lies above {:.2f} us", interval, threshold);
    case StepOutcome::none:
        return fmt::format("{} lies below {:.2f} us", interval, threshold);
    case StepOutcome::unclear:
        break;
    }
    return fmt::format("{} reaches across {:.2f} us", interval, threshold);
}

StepJudgement judge_step(const Rounds &rounds, double threshold)
{
    std::vector<double> jumps;
    std::vector<double> ratios;
    for (const std::vector<double> &round : rounds) {
        if (round.size() == 2) {
            jumps.push_back(round[1] - round[0]);
            // Negated rounds of positive latencies fail this test, so their ratio summary stays
            // empty with count 0 while the jump is still judged.
            if (round[0] > 0) {
                ratios.push_back(round[1] / round[0]);
            }
        }
    }
    StepJudgement judgement;
    judgement.below = summarize(column(rounds, 0));
    judgement.at = summarize(column(rounds, 1));
    judgement.jump = summarize(jumps);
    judgement.ratio = summarize(ratios);
    judgement.outcome = judge_jump(judgement.jump, threshold);
    judgement.reason = jump_reason(judgement.jump, threshold);
    return judgement;
}

Rounds negated(Rounds rounds)
{
    for (std::vector<double> &round : rounds) {
        for (double &value : round) {
            value = -value;
        }
    }
    return rounds;
}

Summary negated(const Summary &s)
{
    Summary n = s;
    n.min = -s.max;
    n.max = -s.min;
    n.median = -s.median;
    n.ci_low = -s.ci_high;
    n.ci_high = -s.ci_low;
    n.mean = -s.mean;
    return n;
}

// Returns the index of the jump's upper size, whereas step_candidates returns that of the lower
// one.
long jump_between_neighbours(const std::vector<std::int64_t> &sizes, const std::vector<Summary> &summaries,
                             double threshold)
{
    const std::size_t n = std::min(sizes.size(), summaries.size());
    for (std::size_t k = 1; k < n; ++k) {
        const Summary &before = summaries[k - 1];
        const Summary &now = summaries[k];
        if (before.count == 0 || now.count == 0 || now.ci_low - before.ci_high <= threshold) {
            continue;
        }
        // The smaller slope of the intervals either side, as step_candidates takes it.
        double slope = -1.0;
        // Here j names the interval that ends at size j, so k - 1 is the one before the jump and k
        // + 1 the one after.
        for (const std::size_t j : {k - 1, k + 1}) {
            if (j >= 1 && j < n && j != k && summaries[j].count > 0 && summaries[j - 1].count > 0 &&
                sizes[j] > sizes[j - 1]) {
                const double s =
                    (summaries[j].median - summaries[j - 1].median) / static_cast<double>(sizes[j] - sizes[j - 1]);
                slope = slope < 0 ? s : std::min(slope, s);
            }
        }
        slope = std::max(slope, 0.0);
        const double rise = now.median - before.median;
        // If the neighbours explain 0.1 us over this width, a rise of 0.7 passes the 0.2 limit and
        // one of 0.15 does not. With flat neighbours the limit is 0 and the interval gap tested
        // above decides.
        if (rise > 2.0 * slope * static_cast<double>(sizes[k] - sizes[k - 1])) {
            return static_cast<long>(k);
        }
    }
    return -1;
}

}  // namespace sweep
