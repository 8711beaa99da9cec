/*
 * Turns an interval of the new/base ratio into a verdict, the words for it, and a tally that
 * yields an exit status. The judging sits in one function, and the one that words the reason calls
 * it first, so the two cannot disagree. The words written for a verdict are also the ones matched
 * when a verdict is read back.
 */
#include "stats/verdict.hpp"

#include <fmt/format.h>

#include <cmath>

#include "stats/statistics.hpp"

namespace sweep {

std::string to_string(Change change)
{
    switch (change) {
    case Change::same:
        return "same";
    case Change::regressed:
        return "REGRESSED";
    case Change::improved:
        return "improved";
    case Change::unclear:
        return "unclear";
    }
    return "?";
}

Change change_from(const std::string &word)
{
    // The unclear verdict is not tried, since it is also the answer for a word that matches
    // nothing. The match is exact, capitals included.
    for (Change change : {Change::same, Change::regressed, Change::improved}) {
        if (to_string(change) == word) {
            return change;
        }
    }
    return Change::unclear;
}

Change judge_ratio(double low, double high, double threshold)
{
    // This has to come first: an infinite low end, or a reversed interval such as 1.2 to 0.9,
    // would pass the next test as a regression.
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        return Change::unclear;
    }
    if (low > 1.0 + threshold) {
        return Change::regressed;
    }
    if (high < 1.0 - threshold) {
        return Change::improved;
    }
    // The edges belong to the band, hence the strict tests above. At a threshold of 0.05, 0.97 to
    // 1.04 is the same, while 0.97 to 1.08 falls through to unclear.
    if (low >= 1.0 - threshold && high <= 1.0 + threshold) {
        return Change::same;
    }
    return Change::unclear;
}

std::string ratio_reason(double low, double high, double threshold)
{
    const double lower_edge = 1.0 - threshold;
    const double upper_edge = 1.0 + threshold;
    switch (judge_ratio(low, high, threshold)) {
    case Change::regressed:
        return fmt::format("lies above {:.3f}", upper_edge);
    case Change::improved:
        return fmt::format("lies below {:.3f}", lower_edge);
    case Change::same:
        return fmt::format("lies inside {:.3f} to {:.3f}", lower_edge, upper_edge);
    case Change::unclear:
        break;
    }
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        return "no interval";
    }
    if (low < lower_edge && high > upper_edge) {
        return fmt::format("spans {:.3f} to {:.3f}", low, high);
    }
    // Just one edge is crossed here, and the end beyond it is named: 0.98 to 1.08 at 0.05 gives
    // "reaches 1.080".
    return fmt::format("reaches {:.3f}", high > upper_edge ? high : low);
}

void VerdictCounts::add(Change change)
{
    switch (change) {
    case Change::same:
        ++same;
        break;
    case Change::regressed:
        ++regressed;
        break;
    case Change::improved:
        ++improved;
        break;
    case Change::unclear:
        ++unclear;
        break;
    }
}

ExitStatus VerdictCounts::exit_status(bool fail_unclear) const
{
    if (regressed > 0) {
        return ExitStatus::regressed;
    }
    return fail_unclear && unclear > 0 ? ExitStatus::unclear : ExitStatus::success;
}

std::string describe(const VerdictCounts &counts)
{
    return fmt::format("{} same, {} unclear, {} REGRESSED, {} improved", counts.same, counts.unclear, counts.regressed,
                       counts.improved);
}

std::size_t samples_for(double confidence)
{
    // The coverage of [min, max] is 1 - 2^(1-n): every confidence below 1 is reached by some n. The bound keeps
    // a confidence of 1 or more from running for ever.
    std::size_t n = 1;
    // For 0.95, five samples cover 93.75% and six cover 96.875%, so the search stops at 6.
    while (n < 1000 && median_interval(n, confidence).coverage < confidence) {
        ++n;
    }
    return n;
}

std::string percent(double fraction)
{
    return fmt::format("{:.1f}%", fraction * 100.0);
}

}  // namespace sweep
