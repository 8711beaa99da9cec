#include "verbs/compare.hpp"

#include "base/units.hpp"
#include "base/version.hpp"
#include "export/markdown.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "files/replace_file.hpp"
#include "files/saved_sweep.hpp"
#include "stats/between_sweeps.hpp"
#include "stats/levels.hpp"
#include "stats/statistics.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

namespace sweep {
namespace {

// Each sweep's runs at `size`: its runs when the file has them, else its median alone (enough to stand for the
// sweep when there are several a side, and seen as too few runs when there is one).
std::vector<std::vector<double>> runs_at(const std::vector<SavedSweep> &sweeps, std::int64_t size)
{
    std::vector<std::vector<double>> runs;
    for (const SavedSweep &sweep : sweeps) {
        for (const SavedSize &saved : sweep.sizes) {
            if (saved.size == size) {
                runs.push_back(sweep.has_runs() ? sweep.figures(size) : std::vector<double>{saved.summary.median});
            }
        }
    }
    return runs;
}

double median_of_medians(const std::vector<std::vector<double>> &sweeps)
{
    std::vector<double> medians;
    for (const std::vector<double> &runs : sweeps) {
        medians.push_back(median_of(runs));
    }
    return median_of(medians);
}

const SavedSize *size_in(const SavedSweep &sweep, std::int64_t size)
{
    for (const SavedSize &saved : sweep.sizes) {
        if (saved.size == size) {
            return &saved;
        }
    }
    return nullptr;
}

// Why a single sweep known from its CSV alone cannot be judged at `size`, or "" when it can: the CSV must say
// that the runs fall into one level, and the median's interval must reach the coverage.
std::string csv_unfit(const SavedSweep &sweep, std::int64_t size, const std::string &side)
{
    const SavedSize &saved = *size_in(sweep, size);
    if (sweep.has_runs()) {
        const Levels found = find_levels(sweep.figures(size));
        if (found.too_few) {
            return fmt::format("{}: {}", side, describe(found));
        }
        if (found.levels.size() != 1) {
            return fmt::format("{} shows {}", side, describe(found));
        }
    } else if (const auto levels = sweep.csv_levels.find(size); levels == sweep.csv_levels.end()) {
        return fmt::format("{}: {} says nothing of levels and has no JSON beside it with the runs, so levels cannot "
                           "be ruled out",
                           side, sweep.path);
    } else if (levels->second < 0) {
        return fmt::format("{}: {} runs, too few to tell levels", side, saved.summary.count);
    } else if (levels->second == 0) {
        return fmt::format("{} shows no level, every run a stray ({})", side, sweep.path);
    } else if (levels->second != 1) {
        return fmt::format("{} shows {} levels ({})", side, levels->second, sweep.path);
    }
    if (saved.summary.ci_coverage < compare_coverage) {
        return fmt::format("{}: the median's interval of {} runs reaches {}, below {}", side, saved.summary.count,
                           percent(saved.summary.ci_coverage), percent(compare_coverage));
    }
    return "";
}

// One sweep a side, at least one known from its CSV alone: judged on the two medians' intervals from the CSV.
SweepsComparison from_csv_intervals(const SavedSweep &base, const SavedSweep &now, std::int64_t size, double threshold)
{
    SweepsComparison result;
    for (const std::string &why : {csv_unfit(base, size, "base"), csv_unfit(now, size, "new")}) {
        if (!why.empty()) {
            result.reason = why;
            return result;
        }
    }
    const Summary &b = size_in(base, size)->summary;
    const Summary &n = size_in(now, size)->summary;
    result.ratio = n.median / b.median;
    result.ratio_low = n.ci_low / b.ci_high;
    result.ratio_high = n.ci_high / b.ci_low;
    result.coverage = b.ci_coverage * n.ci_coverage;
    result.verdict = judge_ratio(result.ratio_low, result.ratio_high, threshold);
    result.reason = "one sweep on a side, judged on the intervals in the CSVs: " +
                    ratio_reason(result.ratio_low, result.ratio_high, threshold);
    return result;
}

// The table as Markdown: a context line (the tool, the files compared, the new side's machine and library), the
// rows, the notes and the summary under it.
void write_compare_markdown(const CompareRequest &request, const std::vector<Column> &columns,
                            const std::vector<std::vector<std::string>> &rows, const std::vector<std::string> &notes,
                            const std::string &summary, const nlohmann::json &context)
{
    std::vector<std::string> header;
    std::vector<bool> right;
    for (const Column &column : columns) {
        header.push_back(column.title);
        right.push_back(column.right_aligned);
    }
    MarkdownFile file(request.markdown_path, header, right);
    nlohmann::json facts = context.is_object() ? context : nlohmann::json::object();
    facts["tool_version"] = version_line("latency-sweep");
    facts["date"] = utc_timestamp();
    file.set_context(fmt::format("compare of {} (base) and {} (new) · {}", fmt::join(request.base, ", "),
                                 fmt::join(request.now, ", "), markdown_context_line(facts)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        file.set_row(i, rows[i]);
    }
    std::vector<std::string> lines;
    for (const std::string &note : notes) {
        lines.push_back("- " + note);
    }
    lines.push_back("- " + summary);
    file.set_notes(lines);
    file.save();
}

// The sizes at which one sweep's runs fall into levels (from its runs, or else its CSV's levels column): the
// machine flipped while that sweep was measured.
std::vector<std::int64_t> flipping_sizes(const SavedSweep &sweep)
{
    std::vector<std::int64_t> sizes;
    for (const SavedSize &saved : sweep.sizes) {
        const auto listed = sweep.csv_levels.find(saved.size);
        if (sweep.has_runs() ? flips(find_levels(sweep.figures(saved.size)))
                             : listed != sweep.csv_levels.end() && listed->second >= 2) {
            sizes.push_back(saved.size);
        }
    }
    return sizes;
}

// With one sweep a side, why no size can be judged, or "": a sweep that shows levels anywhere was measured on a
// machine that flips, and such a machine can also hold a whole sweep at one level, which no size's runs show and
// which reads as a change of every small size.
std::string flipped(const SavedSweep &sweep, const std::string &side)
{
    const std::vector<std::int64_t> sizes = flipping_sizes(sweep);
    if (sizes.empty()) {
        return "";
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sizes.size() && i < 4; ++i) {
        names.push_back(format_size(sizes[i]));
    }
    return fmt::format("{} shows levels at {}{}: the machine flipped during that sweep, so one sweep a side cannot "
                       "tell a change from a sweep wholly at one level",
                       side, fmt::join(names, ", "), sizes.size() > names.size() ? " and more" : "");
}

}  // namespace

int compare_files(const CompareRequest &request, std::ostream &out, std::ostream &err)
{
    std::vector<SavedSweep> base;
    std::vector<SavedSweep> now;
    try {
        for (const std::string &path : request.base) {
            base.push_back(read_saved_sweep(path));
        }
        for (const std::string &path : request.now) {
            now.push_back(read_saved_sweep(path));
        }
        std::vector<std::pair<std::string, const SavedSweep *>> inputs;
        for (const SavedSweep &sweep : base) {
            inputs.emplace_back("BASE", &sweep);
        }
        for (const SavedSweep &sweep : now) {
            inputs.emplace_back("NEW", &sweep);
        }
        // One sweep twice would count as two that agree, and narrow the spread between sweeps to nothing.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            for (std::size_t j = i + 1; j < inputs.size(); ++j) {
                if (const std::string why = same_sweep(*inputs[i].second, *inputs[j].second); !why.empty()) {
                    throw std::invalid_argument(fmt::format("{} {} and {} {} are one sweep ({}): give each sweep once",
                                                            inputs[i].first, inputs[i].second->path, inputs[j].first,
                                                            inputs[j].second->path, why));
                }
            }
        }
        if (!request.markdown_path.empty()) {
            std::vector<std::pair<std::string, std::string>> files;
            for (const auto &[side, sweep] : inputs) {
                files.emplace_back(side, sweep->path);
            }
            check_outputs_apart_from_inputs({{"--markdown", request.markdown_path}}, files);
            check_writable(request.markdown_path);
        }
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    std::set<std::int64_t> sizes;
    for (const auto *side : {&base, &now}) {
        for (const SavedSweep &sweep : *side) {
            for (const SavedSize &saved : sweep.sizes) {
                sizes.insert(saved.size);
            }
        }
    }

    // One sweep a side: a flip seen anywhere in either leaves no size to judge.
    const bool one_each = base.size() == 1 && now.size() == 1;
    const std::string machine_flipped = !one_each                           ? ""
                                        : !flipped(base[0], "base").empty() ? flipped(base[0], "base")
                                                                            : flipped(now[0], "new");
    const double coverage = one_each || base.size() < 2 || now.size() < 2 ? compare_coverage : between_sweeps_coverage;
    const std::vector<Column> columns = {{"size", 7, true},
                                         {"base median us", 14, true},
                                         {"new median us", 13, true},
                                         {"ratio", 6, true},
                                         {fmt::format("ratio's interval ({})", percent(coverage)), 24, true},
                                         {"verdict", 0, false}};
    StreamTable terminal(out, columns);
    terminal.header();
    std::vector<std::vector<std::string>> rows;  // for the Markdown
    const auto row = [&](const std::vector<std::string> &cells) {
        terminal.row(cells);
        rows.push_back(cells);
    };
    std::vector<std::string> notes;
    int regressed = 0;
    int inconclusive = 0;
    int common = 0;
    for (const std::int64_t size : sizes) {
        const std::vector<std::vector<double>> b = runs_at(base, size);
        const std::vector<std::vector<double>> n = runs_at(now, size);
        if (b.empty() || n.empty()) {
            row({format_size(size), b.empty() ? "-" : fixed(median_of_medians(b), 3),
                 n.empty() ? "-" : fixed(median_of_medians(n), 3), "-", "-",
                 b.empty() ? "only in new" : "only in base"});
            continue;
        }
        ++common;
        SweepsComparison result;
        const bool single = b.size() < 2 || n.size() < 2;
        if (single && base.size() == 1 && now.size() == 1 && !(base[0].has_runs() && now[0].has_runs())) {
            result = from_csv_intervals(base[0], now[0], size, request.threshold);
        } else {
            result = compare_sweeps(b, n, request.threshold, single ? compare_coverage : between_sweeps_coverage);
        }
        if (one_each && !machine_flipped.empty() && result.verdict != Change::inconclusive) {
            result = SweepsComparison{};
            result.reason = machine_flipped;
        }
        const double base_median = median_of_medians(b);
        const double new_median = median_of_medians(n);
        const double ratio = base_median > 0.0 ? new_median / base_median : 0.0;
        const bool judged = result.verdict != Change::inconclusive;
        regressed += result.verdict == Change::regressed ? 1 : 0;
        inconclusive += judged ? 0 : 1;
        row({format_size(size), fixed(base_median, 3), fixed(new_median, 3), fixed(ratio, 3),
             judged ? fmt::format("[{}, {}]", fixed(result.ratio_low, 3), fixed(result.ratio_high, 3)) : "-",
             to_string(result.verdict)});
        if (result.verdict != Change::same) {
            notes.push_back(fmt::format("{}: {}: {}", format_size(size), to_string(result.verdict), result.reason));
        }
    }
    if (common == 0) {
        err << "latency-sweep: the base and new sweeps have no size in common\n";
        return 2;
    }
    for (const std::string &note : notes) {
        out << note << '\n';
    }
    const std::string summary =
        fmt::format("{} of {} sizes regressed, {} inconclusive (threshold {}%, intervals of {} coverage; {} "
                    "base and {} new sweep{})",
                    regressed, common, inconclusive, request.threshold * 100.0, percent(coverage), base.size(),
                    now.size(), now.size() == 1 ? "" : "s");
    out << summary << '\n';
    if (!request.markdown_path.empty()) {
        try {
            write_compare_markdown(request, columns, rows, notes, summary, now.front().context);
        } catch (const std::exception &error) {
            err << "latency-sweep: " << error.what() << '\n';
            return 2;
        }
    }
    out << "Saved sweeps met the machine at different times; on a machine whose latency drifts or flips, measure "
           "both sides interleaved with `latency-sweep ab` for a verdict.\n";
    return regressed > 0 ? 1 : 0;
}

}  // namespace sweep
