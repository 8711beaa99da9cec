#include "export/compare_table.hpp"

#include <fmt/format.h>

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

CompareReport compare_report(const SweepsVerdicts &verdicts, double threshold, std::size_t base_sweeps,
                             std::size_t new_sweeps)
{
    CompareReport report;
    report.columns = compare_columns(verdicts.coverage);
    std::vector<VerdictNote> notes;
    for (const SizeVerdict &size : verdicts.sizes) {
        if (!size.in_base || !size.in_new) {
            report.rows.push_back({format_size(size.size), size.in_base ? fixed(size.base_median, 3) : "-",
                                   size.in_new ? fixed(size.new_median, 3) : "-", "-", "-",
                                   size.in_base ? "only in base" : "only in new"});
            continue;
        }
        const SweepsComparison &r = size.result;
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
    file.set_context(context_line);
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        file.set_row(i, report.rows[i]);
    }
    // The notes as a list, then the summary as its own paragraph, as ab's Markdown has them.
    std::vector<std::string> lines;
    for (const std::string &note : report.notes) {
        lines.push_back("- " + note);
    }
    if (!lines.empty()) {
        lines.push_back("");
    }
    lines.push_back(report.summary);
    file.set_notes(lines);
    file.save();
}

}  // namespace sweep
