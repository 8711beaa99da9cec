/*
 * Turns the verdicts on two sets of sweeps into a report of ready-made strings, then renders it.
 * compare_report does the wording and rounding once; print_compare_report and
 * write_compare_markdown only lay the result out, so the terminal and the Markdown file agree.
 * Cells are matched to columns by position, so a change to the column list needs the same change
 * in both kinds of row.
 */
#include "export/compare_table.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/units.hpp"
#include "export/markdown.hpp"
#include "export/terminal.hpp"
#include "export/verdict_notes.hpp"

namespace sweep {
namespace {

std::vector<Column> compare_columns(double coverage)
{
    return {{"size", 7, true},
            {"base median us", 14, true},
            {"new median us", 13, true},
            {"ratio", 6, true},
            {fmt::format("ratio's interval ({})", percent(coverage)), 24, true},
            {"verdict", 0, false}};
}

}  // namespace

std::string large_change_line(const SweepsVerdicts &verdicts, double threshold)
{
    // A threshold of 0.05 gives 1.10, so ratios above 1.10 or below about 0.909 count as far: a
    // halving weighs as much as a doubling.
    const double far = 1.0 + 2.0 * threshold;
    std::size_t compared = 0;
    std::vector<double> ratios;
    for (const SizeVerdict &size : verdicts.sizes) {
        if (!size.in_base || !size.in_new) {
            continue;
        }
        ++compared;
        // A ratio of 0 is kept out, as it would otherwise pass for a huge drop below the inverse.
        if (size.result.verdict == Change::unclear && size.ratio > 0.0 &&
            (size.ratio > far || size.ratio < 1.0 / far)) {
            ratios.push_back(size.ratio);
        }
    }
    // Doubling the count avoids integer division: 2 far sizes of 5 give 4 < 5 and no line, 3 of 5
    // give one. The test for empty also covers no size compared, where 0 < 0 is false and the
    // minimum below would be read from an empty range.
    if (ratios.empty() || 2 * ratios.size() < compared) {
        return "";
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const std::string range =
        *low == *high ? fmt::format("{:.2f}x", *low) : fmt::format("{:.2f}x to {:.2f}x", *low, *high);
    return fmt::format("A large change these sweeps cannot judge: the new median is {} the base one at {} of {} "
                       "sizes, far outside the band of {}%, yet each of them is unclear; measure both sides "
                       "interleaved with `latency-sweep ab` for a verdict.",
                       range, ratios.size(), compared, threshold * 100.0);
}

CompareReport compare_report(const SweepsVerdicts &verdicts, double threshold, std::size_t base_sweeps,
                             std::size_t new_sweeps)
{
    CompareReport report;
    report.headline = large_change_line(verdicts, threshold);
    report.columns = compare_columns(verdicts.coverage);
    std::vector<VerdictNote> notes;
    for (const SizeVerdict &size : verdicts.sizes) {
        // A size measured on one side has no ratio or verdict: dashes fill its cells, and it skips
        // the notes.
        if (!size.in_base || !size.in_new) {
            report.rows.push_back({format_size(size.size), size.in_base ? fixed(size.base_median, 3) : "-",
                                   size.in_new ? fixed(size.new_median, 3) : "-", "-", "-",
                                   size.in_base ? "only in base" : "only in new"});
            continue;
        }
        const SweepsComparison &r = size.result;
        // An upper bound of 0 marks a comparison without an interval, shown as "-" rather than as
        // [0.000, 0.000].
        const bool interval = r.ratio_high > 0.0;
        report.rows.push_back({format_size(size.size), fixed(size.base_median, 3), fixed(size.new_median, 3),
                               fixed(size.ratio, 3),
                               interval ? fmt::format("[{}, {}]", fixed(r.ratio_low, 3), fixed(r.ratio_high, 3)) : "-",
                               to_string(r.verdict)});
        notes.push_back({format_size(size.size), r.verdict, r.reason});
    }
    report.notes = verdict_notes(notes, "sizes");
    report.summary =
        fmt::format("{} of {} sizes (threshold {}%, intervals of {} coverage; {}; {} base and {} new "
                    "sweep{})",
                    describe(verdicts.counts), verdicts.counts.total(), threshold * 100.0, percent(verdicts.coverage),
                    verdicts.method, base_sweeps, new_sweeps, new_sweeps == 1 ? "" : "s");
    return report;
}

void print_compare_report(const CompareReport &report, std::ostream &out)
{
    if (!report.headline.empty()) {
        out << report.headline << '\n';
    }
    StreamTable table(out, report.columns);
    table.header();
    for (const std::vector<std::string> &row : report.rows) {
        table.row(row);
    }
    for (const std::string &note : report.notes) {
        out << note << '\n';
    }
    out << report.summary << '\n';
}

void write_compare_markdown(const CompareReport &report, const std::string &path, const std::string &context_line)
{
    std::vector<std::string> header;
    std::vector<bool> right;
    for (const Column &column : report.columns) {
        header.push_back(column.title);
        right.push_back(column.right_aligned);
    }
    MarkdownFile file(path, header, right);
    // The blank line makes the headline a paragraph of its own. MarkdownFile writes the context
    // unescaped, so context_line must come already escaped.
    file.set_context(report.headline.empty() ? context_line : context_line + "\n\n" + report.headline);
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        file.set_row(i, report.rows[i]);
    }
    // The notes as a list, then the summary as its own paragraph, as ab's Markdown has them.
    std::vector<std::string> lines;
    for (const std::string &note : report.notes) {
        lines.push_back("- " + note);
    }
    // Without this blank line Markdown would read the summary as a continuation of the last list
    // item.
    if (!lines.empty()) {
        lines.push_back("");
    }
    lines.push_back(report.summary);
    file.set_notes(lines);
    file.save();
}

}  // namespace sweep
