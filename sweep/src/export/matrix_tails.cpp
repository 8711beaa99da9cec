/*
 * Builds the text on round-trip tails from a finished NoisyReport: a table of pairs, then the
 * boundary a tail is held against, then the noisy nodes or a line saying there are none. The
 * verdicts are taken from the report as they stand; the code here only chooses which pairs to list
 * and how to word them.
 */
#include "export/matrix_tails.hpp"

#include <fmt/format.h>

namespace sweep {

std::string matrix_tails_text(const NoisyReport &report, const std::string &noun, std::size_t listed)
{
    // With the default `listed`, the largest size_t, this is always true and nothing is filtered.
    const bool every_pair = report.pairs.size() <= listed;
    std::string text = fmt::format("\nThe 99.9th percentile of single round trips, one-way (median of the runs', its "
                                   "interval), beside {} figure:\n",
                                   every_pair ? "each pair's" : "the figure of each pair whose tail is not typical");
    text += fmt::format("  {:>6} {:>6} {:>10} {:>10} {:>22}  {}\n", noun, noun, "median us", "p99.9 us", "interval",
                        "tail");
    std::size_t shown = 0, left_out = 0;
    for (const TailedPair &pair : report.pairs) {
        // Typical pairs are skipped without being counted. With `listed` at 20 and 30 pairs, 23 of
        // them not typical, 20 are shown and left_out ends at 3.
        if (!every_pair && (pair.verdict == PairVerdict::typical || shown >= listed)) {
            left_out += pair.verdict == PairVerdict::typical ? 0 : 1;
            continue;
        }
        ++shown;
        // Without timed round trips there is no percentile or interval to print, so dashes keep
        // the columns in line.
        if (pair.tail.count == 0) {
            text += fmt::format("  {:>6} {:>6} {:>10.3f} {:>10} {:>22}  {}\n", pair.a, pair.b, pair.median_us, "-", "-",
                                "not timed");
            continue;
        }
        // The interval is formatted into one string first, so that it is padded as a single column
        // of 22.
        text += fmt::format("  {:>6} {:>6} {:>10.3f} {:>10.3f} {:>22}  {}\n", pair.a, pair.b, pair.median_us,
                            pair.tail.median, fmt::format("[{:.3f}, {:.3f}]", pair.tail.ci_low, pair.tail.ci_high),
                            tail_verdict_text(pair));
    }
    if (left_out > 0) {
        text += fmt::format("  ... and {} more pairs whose tail is not typical\n", left_out);
    }
    // A boundary of zero or less is taken to mean that no pair was timed, and the text ends before
    // the lines that would quote it.
    if (report.boundary_us <= 0.0) {
        return text + "No pair was timed round trip by round trip.\n";
    }
    text += fmt::format("A tail stands out when its interval lies wholly above {:.3f} us (the typical pair's {:.3f} "
                        "us, plus the threshold or {:.1f} us, whichever is more).\n",
                        report.boundary_us, report.reference_us, noisy_floor_us);
    if (report.noisy_nodes.empty()) {
        return text + fmt::format("No {} is noisy: none has two thirds of its pairs' tails standing out.\n", noun);
    }
    // In this list slow_pairs counts the pairs whose tails stand out, not those with slow figures.
    for (const SlowNode &node : report.noisy_nodes) {
        text += fmt::format("Noisy {} {}: {} of its {} pairs' tails stand out.\n", noun, node.node, node.slow_pairs,
                            node.pairs);
    }
    return text;
}

}  // namespace sweep
