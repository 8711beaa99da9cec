#include "stats/outliers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "process/interrupt.hpp"
#include "stats/statistics.hpp"

namespace sweep {
namespace {

std::vector<double> pair_figures(const PairRecord &pair)
{
    std::vector<double> figures;
    for (const PairRun &run : pair.runs) {
        figures.push_back(run.latency_us);
    }
    return figures;
}

// The lower half of the runs, the middle one included: the lower level is looked for there, where the runs
// disturbed by other jobs (above the upper level, sometimes a third of them) cannot hide it.
std::vector<double> lower_half(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    figures.resize((figures.size() + 1) / 2);
    return figures;
}

// Two figures within one level's width of each other.
bool same_level(double x, double y)
{
    return x > 0.0 && y > 0.0 && std::abs(std::log(x / y)) < std::log(min_level_step);
}

// ", and 12 more" when `count` passes `listed`.
std::string more_of(std::size_t count, std::size_t listed)
{
    return count > listed ? fmt::format(", and {} more", count - listed) : "";
}

// The levels of a pair in a table cell: what find_levels says, or the plain median when the runs are too few.
std::string levels_cell(const Levels &levels)
{
    if (levels.too_few) {
        return fmt::format("median of {} run{}", levels.runs, levels.runs == 1 ? "" : "s");
    }
    return describe(levels);
}

// The line of the unclear pairs whose interval reaches over the boundary, each with its interval: on one line when
// that is short; otherwise those that reach furthest first, wrapped under the line, at most `listed` (and 24) of them,
// the rest counted (every pair's verdict and interval are in the --summary CSV and the JSON).
std::string unclear_reaching(std::vector<const JudgedPair *> pairs, double boundary_us, std::size_t listed)
{
    const auto named = [](const JudgedPair *one) {
        return fmt::format("{}-{} [{:.3f}, {:.3f}]", one->pair.a, one->pair.b, one->low_us, one->high_us);
    };
    const std::string head = fmt::format("Unclear: {} {} whose interval reaches over {:.3f} us (more runs needed)",
                                         pairs.size(), pairs.size() == 1 ? "pair" : "pairs", boundary_us);
    constexpr std::size_t width = 120;
    const std::size_t shown = std::min<std::size_t>(24, listed);
    if (pairs.size() <= shown) {
        std::vector<std::string> names;
        for (const JudgedPair *one : pairs) {
            names.push_back(named(one));
        }
        const std::string line = fmt::format("{}: {}.\n", head, fmt::join(names, ", "));
        if (line.size() <= width + 1) {
            return line;
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const JudgedPair *x, const JudgedPair *y) { return x->high_us > y->high_us; });
    std::string text = head + (pairs.size() > shown ? ", those reaching furthest first:\n" : ":\n");
    std::string row = " ";
    for (std::size_t i = 0; i < std::min(shown, pairs.size()); ++i) {
        const std::string item = " " + named(pairs[i]) + (i + 1 < pairs.size() ? "," : ".");
        if (row.size() + item.size() > width && row.size() > 1) {
            text += row + "\n";
            row = " ";
        }
        row += item;
    }
    text += row + "\n";
    if (pairs.size() > shown) {
        text += fmt::format("  and {} more (every pair's interval: the --summary CSV and the JSON).\n",
                            pairs.size() - shown);
    }
    return text;
}

// At most `listed` of them, and how many more.
std::string pair_list(const std::vector<JudgedPair> &pairs, std::size_t listed)
{
    std::vector<std::string> names;
    for (std::size_t k = 0; k < pairs.size() && k < listed; ++k) {
        names.push_back(pairs[k].pair.a + "-" + pairs[k].pair.b);
    }
    return fmt::format("{}{}", fmt::join(names, ", "), more_of(pairs.size(), listed));
}

// The runs a pair's figure is made of: with four runs or more, those at its lower level (the lowest level seen in
// the lower half of its runs, and every run within one level's width of it; none within: that level's figure),
// else all its runs.
std::vector<double> at_lower_level(const std::vector<double> &runs)
{
    if (runs.size() < min_runs_for_levels) {
        return runs;
    }
    const double lower = find_levels(lower_half(runs)).robust;
    std::vector<double> at_level;
    for (double run : runs) {
        if (same_level(run, lower)) {
            at_level.push_back(run);
        }
    }
    if (at_level.empty()) {
        at_level.push_back(lower);
    }
    return at_level;
}

// A pair's figure and its interval: the median of its runs at the lower level and its order-statistic interval, at
// `look_confidence` when a look sets one (else 95%).
void figure_of(JudgedPair &one, const std::vector<double> &runs, double look_confidence)
{
    const Summary summary = summarize(at_lower_level(runs), look_confidence > 0.0 ? look_confidence : 0.95);
    one.figure_us = summary.median;
    one.low_us = summary.ci_low;
    one.high_us = summary.ci_high;
    one.coverage = summary.ci_coverage;
    one.figure_runs = summary.count;
    one.median_us = median_of(runs);
}

// The lower level of each half of a pair's runs in the order measured (the first half the smaller one when odd);
// 0 for a half without runs.
std::pair<double, double> halves_of(const std::vector<double> &runs)
{
    const std::size_t first = runs.size() / 2;
    const auto level = [](std::vector<double> part) { return part.empty() ? 0.0 : median_of(at_lower_level(part)); };
    return {level(std::vector<double>(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(first))),
            level(std::vector<double>(runs.begin() + static_cast<std::ptrdiff_t>(first), runs.end()))};
}

// The machine's upper level against a boundary: where the pairs that flip from a figure at or below it go, their
// first levels above it (not their highest: runs that other jobs slowed make levels of their own, at several times
// the upper one), as their median and their range (under load the upper level itself spreads, 0.6 to 0.8 us
// here); all 0 when no such pair flips. Only those pairs: a slow core's pairs flip too, between levels of their
// own above both.
struct UpperLevel {
    double median = 0.0, lowest = 0.0, highest = 0.0;
};

UpperLevel upper_level(const std::vector<JudgedPair> &judged, double boundary_us)
{
    std::vector<double> upper_levels;
    for (const JudgedPair &one : judged) {
        if (!flips(one.levels) || one.figure_us > boundary_us) {
            continue;
        }
        const auto upper = std::find_if(one.levels.levels.begin(), one.levels.levels.end(),
                                        [&](const Level &level) { return level.median > boundary_us; });
        if (upper != one.levels.levels.end()) {
            upper_levels.push_back(upper->median);
        }
    }
    if (upper_levels.empty()) {
        return {};
    }
    const auto [lowest, highest] = std::minmax_element(upper_levels.begin(), upper_levels.end());
    return {median_of(upper_levels), *lowest, *highest};
}

// The machine's upper level from its step, when no pair whose figure is typical was seen to flip: a pair's levels
// move by the same time whatever its cores add (a slow core adds its time to both), so the step between the first
// two levels of the pairs that flip, their median, set on the lowest level, is where the pairs that met only the
// upper level lie. Only where that step is the machine's: each of those pairs' own lower level lies off the upper
// level it gives (a slow pair whose runs other jobs slowed flips by its own figure, and would put the upper level
// at its own lower one). None when no pair flips, or the upper level is at or below the boundary.
UpperLevel stepped_upper_level(const std::vector<JudgedPair> &judged, double lowest_us, double boundary_us)
{
    std::vector<double> steps, lower_levels;
    for (const JudgedPair &one : judged) {
        if (flips(one.levels)) {
            steps.push_back(one.levels.levels[1].median - one.levels.levels[0].median);
            lower_levels.push_back(one.levels.levels[0].median);
        }
    }
    if (steps.empty()) {
        return {};
    }
    const double upper = lowest_us + median_of(steps);
    const double half_step = std::sqrt(min_level_step);
    const bool off_it =
        std::all_of(lower_levels.begin(), lower_levels.end(), [&](double lower) { return lower < upper / half_step; });
    return upper > boundary_us && off_it ? UpperLevel{upper, upper, upper} : UpperLevel{};
}

// A pair's interval within half a level's step (on the log scale) of the upper level's range (none: never).
bool at_level(const JudgedPair &one, const UpperLevel &level)
{
    const double half_step = std::sqrt(min_level_step);
    return level.median > 0.0 && one.high_us >= level.lowest / half_step && one.low_us <= level.highest * half_step;
}

double boundary_of(double reference_us, double threshold)
{
    return reference_us + std::max(reference_us * threshold, slow_floor_us);
}

}  // namespace

std::string to_string(PairVerdict verdict)
{
    switch (verdict) {
    case PairVerdict::typical:
        return "typical";
    case PairVerdict::slow:
        return "slow";
    case PairVerdict::unclear:
        return "unclear";
    case PairVerdict::spell:
        return "spell";
    }
    return "?";
}

namespace {

// The report of `pairs` (each with runs), in the order given; the judged pairs keep their names and size, not their
// runs (the matrix's store holds those). Near-linear in the pairs: each node found by its name in a hash table.
OutlierReport judge_pairs(const std::vector<const PairRecord *> &pairs, double threshold, LookRule looks)
{
    OutlierReport report;
    report.threshold = threshold;
    report.looks = looks;

    report.pair_count = pairs.size();
    std::vector<JudgedPair> judged;
    judged.reserve(pairs.size());
    std::vector<double> figures;
    figures.reserve(pairs.size());
    for (const PairRecord *pair : pairs) {
        if ((judged.size() & 4095) == 0) {
            interrupt::check();
        }
        const std::vector<double> runs = pair_figures(*pair);
        JudgedPair one;
        one.pair = PairRecord{pair->a, pair->b, pair->size, {}};
        one.runs = pair->runs.size();
        one.levels = find_levels(runs);
        figure_of(one, runs, looks.confidence);
        figures.push_back(one.figure_us);
        report.flipping += flips(one.levels) ? 1 : 0;
        judged.push_back(std::move(one));
    }
    // The typical pair's figure: the median of the pairs' figures; on a machine that flips, the median of those at
    // the lowest level the figures fall into, when pairs at that level are seen to flip to an upper level. There
    // the pairs meet the lower level in spells of their own, and a matrix where most pairs' windows never met it
    // (a busy machine, virtual CPUs apart for seconds) has its median at the upper level, against which a core
    // 0.3 us slower at the lower level lies well inside the threshold; the lowest level the pairs show is the one
    // every pair of sound cores could have met. Without a pair seen to flip from it, nothing says the others'
    // higher figures are the machine's state rather than theirs, and the median stays.
    // Where no pair at the lowest level is seen to flip, the upper level is the lowest one plus the step the pairs
    // that do flip show (stepped_upper_level): a slow core's pairs flip by the machine's step too, above both.
    // And a typical figure leaves most pairs typical: when more than half the pairs would lie above the lowest
    // level's boundary, off the upper level, that level is not the machine's (a slow core's own, with the
    // machine's lower level met by one pair alone), and the median stays.
    report.reference_us = median_of(figures);
    // The upper level at the reference's boundary: the lowest level's, found as it was chosen; the median's, below.
    std::optional<UpperLevel> upper_at_lowest;
    interrupt::check();
    if (report.flipping > 0) {
        const Levels figure_levels = find_levels(figures);
        interrupt::check();
        if (flips(figure_levels)) {
            const double lowest = figure_levels.levels.front().median;
            const double boundary = boundary_of(lowest, threshold);
            UpperLevel upper = upper_level(judged, boundary);
            if (upper.median <= 0.0) {
                upper = stepped_upper_level(judged, lowest, boundary);
            }
            const auto off_both = std::count_if(judged.begin(), judged.end(), [&](const JudgedPair &one) {
                return one.low_us > boundary && !at_level(one, upper);
            });
            if (upper.median > 0.0 && static_cast<std::size_t>(off_both) * 2 <= judged.size()) {
                report.reference_us = lowest;
                upper_at_lowest = upper;
            }
        }
    }
    report.boundary_us = boundary_of(report.reference_us, threshold);
    const UpperLevel upper = upper_at_lowest ? *upper_at_lowest : upper_level(judged, report.boundary_us);
    report.upper_level_us = upper.median;

    // Wholly above the boundary, and not at the upper level of the pairs that flip: a pair whose figure lies there
    // may only have missed the lower level (its cores' virtual CPUs apart from the rest for the whole matrix), which
    // a slow core does not look like, as it moves its pairs off both levels. At the upper level: its interval
    // reaches within half a level's step (on the log scale) of it, so that a pair 0.3 us above a lower level of
    // 0.12 us (0.42 us) is told from an upper level of 0.54 us, 1.29 times higher.
    const auto at_upper_level = [&](const JudgedPair &one) { return at_level(one, upper); };
    // A look's confidence not reached (too few runs at the pair's lower level): the pair says nothing yet.
    const auto reaches = [&](const JudgedPair &one) {
        return looks.confidence <= 0.0 || one.coverage >= looks.confidence - 1e-12 || one.runs >= looks.last_runs;
    };
    const auto above = [&](const JudgedPair &one) {
        return reaches(one) && one.low_us > report.boundary_us && !at_upper_level(one);
    };
    // Each half of a pair's runs in the order measured, judged on its own lower level: a pair above stands out in
    // both (a pair of one run, which cannot show it, is judged on that run), or in one spell only; and a pair seen
    // slow at an earlier look, in its first pass, that is no longer slow once measured again met a spell too.
    const auto seen_slow = [&](std::size_t k) { return k < looks.seen_slow.size() && looks.seen_slow[k]; };
    std::vector<char> persists(judged.size(), 0), in_spell(judged.size(), 0);
    for (std::size_t k = 0; k < judged.size(); ++k) {
        if ((k & 4095) == 0) {
            interrupt::check();
        }
        JudgedPair &one = judged[k];
        if (!looks.in_passes || one.runs < 2 || !reaches(one)) {
            persists[k] = above(one) ? 1 : 0;
            continue;
        }
        std::tie(one.first_half_us, one.second_half_us) = halves_of(pair_figures(*pairs[k]));
        const bool first = one.first_half_us > report.boundary_us, second = one.second_half_us > report.boundary_us;
        persists[k] = above(one) && first && second;
        // Seen slow in its first pass (its first half), the later runs not: judged against today's boundary, so that
        // a pair that only met a typical pair set higher since is not taken for one that changed.
        in_spell[k] = !persists[k] && (above(one) || (seen_slow(k) && first && !second));
    }
    std::vector<SlowNode> nodes, spell_counts;
    std::unordered_map<std::string, std::size_t> node_index;  // a node's place in `nodes`
    const auto node_of = [&](const std::string &name) -> std::size_t {
        const auto [found, added] = node_index.try_emplace(name, nodes.size());
        if (added) {
            nodes.push_back(SlowNode{name, 0, 0});
            spell_counts.push_back(SlowNode{name, 0, 0});
        }
        return found->second;
    };
    for (std::size_t k = 0; k < judged.size(); ++k) {
        if ((k & 4095) == 0) {
            interrupt::check();
        }
        const JudgedPair &one = judged[k];
        for (const std::string *name : {&one.pair.a, &one.pair.b}) {
            const std::size_t node = node_of(*name);
            ++nodes[node].pairs;
            ++spell_counts[node].pairs;
            nodes[node].slow_pairs += persists[k] ? 1 : 0;
            spell_counts[node].slow_pairs += persists[k] || in_spell[k] ? 1 : 0;
        }
    }
    const auto stands_out = [](const SlowNode &node) { return node.slow_pairs * 3 >= node.pairs * 2; };
    for (std::size_t node = 0; node < nodes.size(); ++node) {
        if (stands_out(nodes[node])) {
            report.slow_nodes.push_back(nodes[node]);
        } else if (stands_out(spell_counts[node])) {
            report.spell_nodes.push_back(spell_counts[node]);
        }
    }

    for (std::size_t k = 0; k < judged.size(); ++k) {
        if ((k & 4095) == 0) {
            interrupt::check();
        }
        JudgedPair &one = judged[k];
        if (!reaches(one)) {
            one.verdict = PairVerdict::unclear;
            one.why = fmt::format("{} runs at its lower level reach {:.1f}%, not the look's {:.1f}%: more runs needed",
                                  one.figure_runs, one.coverage * 100.0, looks.confidence * 100.0);
        } else if (one.low_us > report.boundary_us && at_upper_level(one)) {
            // Its lower level lies at the flipping pairs' upper one: its runs may only have missed the lower level,
            // so they cannot show its figure.
            one.verdict = PairVerdict::unclear;
            one.why =
                fmt::format("every run at the upper level of the pairs that flip ({:.3f} us)", report.upper_level_us);
            report.upper_only.push_back(one);
        } else if (persists[k]) {
            one.verdict = PairVerdict::slow;
            one.why = !looks.in_passes || one.runs < 2
                          ? fmt::format("lies above {:.3f} us", report.boundary_us)
                          : fmt::format("lies above {:.3f} us, in both halves of its runs", report.boundary_us);
            report.slow.push_back(one);
        } else if (in_spell[k]) {
            const bool first = one.first_half_us > one.second_half_us;
            one.verdict = PairVerdict::spell;
            one.why = above(one) || !seen_slow(k)
                          ? fmt::format("its runs' {} half stood out ({:.3f} us), the {} did not ({:.3f} us): one "
                                        "spell only",
                                        first ? "first" : "second", std::max(one.first_half_us, one.second_half_us),
                                        first ? "second" : "first", std::min(one.first_half_us, one.second_half_us))
                          : fmt::format("slow in its first pass ({:.3f} us), not when measured again later ({:.3f} "
                                        "us): one spell only",
                                        one.first_half_us, one.second_half_us);
            report.spell.push_back(one);
        } else if (one.high_us <= report.boundary_us) {
            one.verdict = PairVerdict::typical;
            one.why = fmt::format("lies at or below {:.3f} us", report.boundary_us);
            ++report.typical;
        } else {
            one.verdict = PairVerdict::unclear;
            one.why = fmt::format("reaches {:.3f} us: more runs needed", one.high_us);
        }
        report.unclear += one.verdict == PairVerdict::unclear ? 1 : 0;
    }
    report.pairs = std::move(judged);
    const auto slowest_first = [](const JudgedPair &x, const JudgedPair &y) { return x.figure_us > y.figure_us; };
    std::stable_sort(report.slow.begin(), report.slow.end(), slowest_first);
    std::stable_sort(report.upper_only.begin(), report.upper_only.end(), slowest_first);
    std::stable_sort(report.spell.begin(), report.spell.end(), slowest_first);
    return report;
}

}  // namespace

OutlierReport find_outliers(const std::vector<PairRecord> &pairs, double threshold, LookRule looks)
{
    std::vector<const PairRecord *> measured;
    measured.reserve(pairs.size());
    for (const PairRecord &pair : pairs) {
        measured.push_back(&pair);
    }
    return judge_pairs(measured, threshold, looks);
}

const JudgedPair *find_judged(const OutlierReport &report, const std::string &a, const std::string &b)
{
    for (const JudgedPair &one : report.pairs) {
        if ((one.pair.a == a && one.pair.b == b) || (one.pair.a == b && one.pair.b == a)) {
            return &one;
        }
    }
    return nullptr;
}

std::size_t matrix_pair_index(std::size_t i, std::size_t j, std::size_t count)
{
    if (i > j) {
        std::swap(i, j);
    }
    return i * count - i * (i + 1) / 2 + (j - i - 1);
}

const JudgedPair *MatrixJudgement::at(std::size_t i, std::size_t j) const
{
    if (i == j || i >= nodes.size() || j >= nodes.size()) {
        return nullptr;
    }
    const std::size_t index = matrix_pair_index(i, j, nodes.size());
    const std::size_t place = index < judged_of.size() ? judged_of[index] : not_judged;
    return place == not_judged ? nullptr : &report.pairs[place];
}

MatrixJudgement judge_matrix(const std::vector<std::string> &nodes, const std::vector<PairRecord> &pairs,
                             double threshold, LookRule looks)
{
    MatrixJudgement judgement;
    judgement.nodes = nodes;
    judgement.judged_of.assign(pairs.size(), MatrixJudgement::not_judged);
    std::vector<const PairRecord *> measured;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!pairs[k].runs.empty()) {
            judgement.judged_of[k] = measured.size();
            measured.push_back(&pairs[k]);
        }
    }
    // The pairs seen slow at an earlier look, in the order of the measured pairs.
    LookRule measured_looks{looks.confidence, looks.last_runs, {}, looks.in_passes};
    if (!looks.seen_slow.empty()) {
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (judgement.judged_of[k] != MatrixJudgement::not_judged) {
                measured_looks.seen_slow.push_back(k < looks.seen_slow.size() ? looks.seen_slow[k] : 0);
            }
        }
    }
    judgement.report = judge_pairs(measured, threshold, measured_looks);

    // Each node's pairs' figures, by the nodes' places in the matrix (its pairs in unordered_index_pairs order).
    std::vector<std::vector<double>> figures(nodes.size());
    judgement.node_summaries.resize(nodes.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        judgement.node_summaries[i].node = nodes[i];
        for (std::size_t j = i + 1; j < nodes.size() && k < pairs.size(); ++j, ++k) {
            if (judgement.judged_of[k] == MatrixJudgement::not_judged) {
                continue;
            }
            const JudgedPair &one = judgement.report.pairs[judgement.judged_of[k]];
            for (const std::size_t node : {i, j}) {
                NodeSummary &summary = judgement.node_summaries[node];
                figures[node].push_back(one.figure_us);
                ++summary.pairs;
                summary.slow_pairs += one.verdict == PairVerdict::slow ? 1 : 0;
                summary.unclear_pairs += one.verdict == PairVerdict::unclear ? 1 : 0;
                summary.spell_pairs += one.verdict == PairVerdict::spell ? 1 : 0;
            }
        }
        interrupt::check();
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        judgement.node_summaries[i].typical_us = figures[i].empty() ? 0.0 : median_of(figures[i]);
        std::vector<double>().swap(figures[i]);
    }
    return judgement;
}

std::string format_outlier_report(const OutlierReport &report, const std::string &noun, std::size_t listed)
{
    const int percent = static_cast<int>(report.threshold * 100.0 + 0.5);
    const bool levels = report.flipping > 0;
    const std::string judged = levels ? "pairs' lower levels" : "pairs";
    // With too few runs for levels anywhere, each pair's figure is its median, and the table says so.
    const bool plain =
        std::all_of(report.slow.begin(), report.slow.end(), [](const JudgedPair &one) { return one.levels.too_few; });
    const std::string rule =
        fmt::format("the typical pair's {:.3f} us by more than {}% and {:.1f} us (above {:.3f} us)",
                    report.reference_us, percent, report.floor_us, report.boundary_us);
    std::string text;
    if (report.slow.empty()) {
        text = fmt::format("No pair stands out: none of the {} {} lies wholly above {}.\n", report.pair_count, judged,
                           rule);
    } else {
        text = fmt::format("Outliers: {} of {} pairs named slow, the interval of their {} lying wholly above {}:\n",
                           report.slow.size(), report.pair_count, levels ? "lower level" : "figure", rule);
        std::size_t width = 1;
        const std::size_t shown = std::min(listed, report.slow.size());
        for (std::size_t k = 0; k < shown; ++k) {
            width = std::max({width, report.slow[k].pair.a.size(), report.slow[k].pair.b.size()});
        }
        text += fmt::format("  {:>{}}  {:>{}}  {:>10}  {:>18}  {:>7}{}\n", "a", width, "b", width,
                            plain ? "median_us" : "figure_us", "interval_us", "excess", plain ? "" : "  levels");
        for (std::size_t k = 0; k < shown; ++k) {
            const JudgedPair &one = report.slow[k];
            text += fmt::format("  {:>{}}  {:>{}}  {:>10.3f}  {:>18}  {:>+6.0f}%{}\n", one.pair.a, width, one.pair.b,
                                width, one.figure_us, fmt::format("[{:.3f}, {:.3f}]", one.low_us, one.high_us),
                                (one.figure_us / report.reference_us - 1.0) * 100.0,
                                plain ? "" : "  " + levels_cell(one.levels));
        }
        if (shown < report.slow.size()) {
            text += fmt::format("  ... and {} more slow pairs (the summary and the JSON list every pair)\n",
                                report.slow.size() - shown);
        }
        if (report.slow_nodes.empty()) {
            text += fmt::format("No {} stands out: none is in two thirds of its pairs among them or more; the slow "
                                "pairs are links of their own.\n",
                                noun);
        } else {
            std::vector<std::string> named;
            for (const SlowNode &node : report.slow_nodes) {
                named.push_back(fmt::format("{} (in {} of its {} pairs)", node.node, node.slow_pairs, node.pairs));
            }
            text += fmt::format("Stands out: {} {}.\n", noun + (named.size() > 1 ? "s" : ""), fmt::join(named, ", "));
        }
    }
    if (!report.spell.empty()) {
        text += fmt::format("Spell: {} {} above {:.3f} us in one half of {} runs only, not in the other (measured "
                            "again later): a spell of the machine, not named slow: {}.\n",
                            report.spell.size(), report.spell.size() == 1 ? "pair stood out" : "pairs stood out",
                            report.boundary_us, report.spell.size() == 1 ? "its" : "their",
                            pair_list(report.spell, listed));
    }
    if (!report.spell_nodes.empty()) {
        std::vector<std::string> named;
        for (const SlowNode &node : report.spell_nodes) {
            named.push_back(fmt::format("{} (in {} of its {} pairs)", node.node, node.slow_pairs, node.pairs));
        }
        text += fmt::format("Stood out in one spell only: {} {}.\n", noun + (named.size() > 1 ? "s" : ""),
                            fmt::join(named, ", "));
    }
    if (!report.upper_only.empty()) {
        text += fmt::format("Unclear: {} {} whose runs all met the upper level of the pairs that flip ({:.3f} us),\n"
                            "which says nothing of {} lower level: {}.\n",
                            report.upper_only.size(), report.upper_only.size() == 1 ? "pair" : "pairs",
                            report.upper_level_us, report.upper_only.size() == 1 ? "its" : "their",
                            pair_list(report.upper_only, listed));
    }
    std::vector<const JudgedPair *> reaching;
    std::vector<JudgedPair> too_few;  // their runs at their lower level short of a look's confidence
    for (const JudgedPair &one : report.pairs) {
        const bool short_of_look = report.looks.confidence > 0.0 && one.runs < report.looks.last_runs &&
                                   one.coverage < report.looks.confidence - 1e-12;
        if (one.verdict == PairVerdict::unclear && short_of_look) {
            too_few.push_back(one);
        } else if (one.verdict == PairVerdict::unclear && one.low_us <= report.boundary_us) {
            reaching.push_back(&one);
        }
    }
    if (!too_few.empty()) {
        text += fmt::format("Unclear: {} {} too few runs at {} lower level for the looks' {:.1f}% (more runs "
                            "needed): {}.\n",
                            too_few.size(), too_few.size() == 1 ? "pair has" : "pairs have",
                            too_few.size() == 1 ? "its" : "their", report.looks.confidence * 100.0,
                            pair_list(too_few, listed));
    }
    if (!reaching.empty()) {
        text += unclear_reaching(reaching, report.boundary_us, listed);
    }
    if (levels) {
        text += fmt::format("{} of {} pairs flip between levels (their runs fall into two or more), so each pair is "
                            "judged on its lower level,\nwhich the flips do not move; the table shows that figure, "
                            "and the files the medians too.\n",
                            report.flipping, report.pair_count);
    }
    text += fmt::format("Pairs: {} slow, {} typical, {} unclear{} of {}.\n", report.slow.size(), report.typical,
                        report.unclear, report.spell.empty() ? "" : fmt::format(", {} spell", report.spell.size()),
                        report.pair_count);
    return text;
}

}  // namespace sweep
