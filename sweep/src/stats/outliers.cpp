#include "stats/outliers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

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

// The levels of a pair in a table cell: what find_levels says, or the plain median when the runs are too few.
std::string levels_cell(const Levels &levels)
{
    if (levels.too_few) {
        return fmt::format("median of {} run{}", levels.runs, levels.runs == 1 ? "" : "s");
    }
    return describe(levels);
}

std::string pair_list(const std::vector<JudgedPair> &pairs)
{
    std::vector<std::string> names;
    for (const JudgedPair &judged : pairs) {
        names.push_back(judged.pair.a + "-" + judged.pair.b);
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

OutlierReport find_outliers(const std::vector<PairRecord> &pairs, double threshold)
{
    OutlierReport report;
    report.threshold = threshold;
    report.pair_count = pairs.size();
    std::vector<JudgedPair> judged;
    std::vector<double> figures;
    std::vector<double> upper_levels;
    for (const PairRecord &pair : pairs) {
        const std::vector<double> runs = pair_figures(pair);
        JudgedPair one{pair, find_levels(runs), 0.0};
        one.figure_us = one.levels.too_few ? one.levels.robust : find_levels(lower_half(runs)).robust;
        figures.push_back(one.figure_us);
        if (flips(one.levels)) {
            ++report.flipping;
            upper_levels.push_back(one.levels.levels[1].median);
        }
        judged.push_back(std::move(one));
    }
    report.reference_us = median_of(figures);
    report.upper_level_us = median_of(upper_levels);

    std::vector<JudgedPair> above;  // above the threshold
    for (const JudgedPair &one : judged) {
        if (one.figure_us > report.reference_us * (1.0 + threshold)) {
            above.push_back(one);
        }
    }

    std::vector<SlowNode> nodes;
    const auto node_of = [&](const std::string &name) -> SlowNode & {
        auto found = std::find_if(nodes.begin(), nodes.end(), [&](const SlowNode &node) { return node.node == name; });
        if (found == nodes.end()) {
            found = nodes.insert(nodes.end(), SlowNode{name, 0, 0});
        }
        return *found;
    };
    for (const JudgedPair &one : judged) {
        ++node_of(one.pair.a).pairs;
        ++node_of(one.pair.b).pairs;
    }
    for (const JudgedPair &one : above) {
        ++node_of(one.pair.a).slow_pairs;
        ++node_of(one.pair.b).slow_pairs;
    }
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(report.slow_nodes),
                 [](const SlowNode &node) { return node.slow_pairs * 3 >= node.pairs * 2; });
    const auto on_slow_node = [&](const JudgedPair &one) {
        return std::any_of(report.slow_nodes.begin(), report.slow_nodes.end(),
                           [&](const SlowNode &node) { return node.node == one.pair.a || node.node == one.pair.b; });
    };

    for (const JudgedPair &one : above) {
        // A pair of its own whose lower level lies at the flipping pairs' upper one: its runs may only have missed
        // the lower level.
        if (report.flipping > 0 && !on_slow_node(one) && same_level(one.figure_us, report.upper_level_us)) {
            report.upper_only.push_back(one);
        } else {
            report.slow.push_back(one);
        }
    }
    const auto slowest_first = [](const JudgedPair &x, const JudgedPair &y) { return x.figure_us > y.figure_us; };
    std::stable_sort(report.slow.begin(), report.slow.end(), slowest_first);
    std::stable_sort(report.upper_only.begin(), report.upper_only.end(), slowest_first);
    return report;
}

std::string format_outlier_report(const OutlierReport &report, const std::string &noun)
{
    const int percent = static_cast<int>(report.threshold * 100.0 + 0.5);
    const bool levels = report.flipping > 0;
    const std::string judged = levels ? "pairs' lower levels" : "pairs";
    // With too few runs for levels anywhere, each pair's figure is its median, and the table says so.
    const bool plain =
        std::all_of(report.slow.begin(), report.slow.end(), [](const JudgedPair &one) { return one.levels.too_few; });
    std::string text;
    if (report.slow.empty()) {
        text = fmt::format("No pair stands out: none of the {} {} exceeds the median of all pairs ({:.3f} us) by more "
                           "than {}%.\n",
                           report.pair_count, judged, report.reference_us, percent);
    } else {
        text = fmt::format("Outliers: {} of {} {} {} the median of all pairs ({:.3f} us) by more than {}%:\n",
                           report.slow.size(), report.pair_count, judged,
                           report.slow.size() == 1 ? "exceeds" : "exceed", report.reference_us, percent);
        std::size_t width = 1;
        for (const JudgedPair &one : report.slow) {
            width = std::max({width, one.pair.a.size(), one.pair.b.size()});
        }
        text += fmt::format("  {:>{}}  {:>{}}  {:>10}  {:>7}{}\n", "a", width, "b", width,
                            plain ? "median_us" : "figure_us", "excess", plain ? "" : "  levels");
        for (const JudgedPair &one : report.slow) {
            text += fmt::format("  {:>{}}  {:>{}}  {:>10.3f}  {:>+6.0f}%{}\n", one.pair.a, width, one.pair.b, width,
                                one.figure_us, (one.figure_us / report.reference_us - 1.0) * 100.0,
                                plain ? "" : "  " + levels_cell(one.levels));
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
    if (!report.upper_only.empty()) {
        text += fmt::format("Not called slow: {} {} whose runs all met the upper level of the pairs that flip "
                            "({:.3f} us),\nwhich says nothing of {} lower level: {}.\n",
                            report.upper_only.size(), report.upper_only.size() == 1 ? "pair" : "pairs",
                            report.upper_level_us, report.upper_only.size() == 1 ? "its" : "their",
                            pair_list(report.upper_only));
    }
    if (levels) {
        text += fmt::format("{} of {} pairs flip between levels (their runs fall into two or more), so each pair is "
                            "judged on its lower level,\nwhich the flips do not move; the medians in the table say "
                            "more about when a pair ran than about the pair.\n",
                            report.flipping, report.pair_count);
    }
    return text;
}

}  // namespace sweep
