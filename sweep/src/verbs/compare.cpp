#include "verbs/compare.hpp"

#include "base/version.hpp"
#include "export/compare_table.hpp"
#include "export/markdown.hpp"
#include "files/context.hpp"
#include "files/replace_file.hpp"
#include "files/saved_sweep.hpp"
#include "stats/sweep_verdicts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace sweep {
namespace {

// A saved sweep as the judgement sees it: each size's summary, runs and CSV levels.
ComparedSweep compared(const SavedSweep &sweep)
{
    ComparedSweep result;
    result.path = sweep.path;
    result.has_runs = sweep.has_runs();
    for (const SavedSize &saved : sweep.sizes) {
        ComparedSize size;
        size.size = saved.size;
        size.summary = saved.summary;
        // A sweep without runs leaves `runs` as constructed; `has_runs`, copied above, tells the
        // judgement which case it has.
        if (sweep.has_runs()) {
            size.runs = sweep.figures(saved.size);
        }
        // Levels are looked up by size, and a size without an entry keeps its default
        // `csv_levels`. Using find rather than operator[] also leaves the const sweep untouched.
        if (const auto levels = sweep.csv_levels.find(saved.size); levels != sweep.csv_levels.end()) {
            size.csv_levels = levels->second;
        }
        result.sizes.push_back(std::move(size));
    }
    // Sizes come out ascending whatever order the file held them in: 1024, 8, 64 becomes 8, 64,
    // 1024.
    std::sort(result.sizes.begin(), result.sizes.end(),
              [](const ComparedSize &a, const ComparedSize &b) { return a.size < b.size; });
    return result;
}

std::vector<ComparedSweep> compared(const std::vector<SavedSweep> &sweeps)
{
    std::vector<ComparedSweep> result;
    for (const SavedSweep &sweep : sweeps) {
        result.push_back(compared(sweep));
    }
    return result;
}

// A compared file as the context line names it: "a.csv (base, measured 2026-12-22T07:12:05Z, load 3.02 at the
// start)", when and under what load the sweep was measured from its JSON (a CSV alone records neither).
std::string compared_file(const SavedSweep &sweep, const std::string &side)
{
    std::vector<std::string> facts{side};
    const nlohmann::json &context = sweep.context;
    if (context.is_object() && context.contains("date") && context["date"].is_string()) {
        facts.push_back("measured " + context["date"].get<std::string>());
    }
    if (context.is_object() && context.contains("machine")) {
        if (const std::string load = load_text(context["machine"]); !load.empty()) {
            facts.push_back(load);
        }
    }
    return fmt::format("{} ({})", sweep.path, fmt::join(facts, ", "));
}

// The Markdown's context line: the tool, the files compared with when each was measured, the new side's machine and
// library.
std::string markdown_line(const std::vector<SavedSweep> &base, const std::vector<SavedSweep> &now)
{
    nlohmann::json facts = now.front().context.is_object() ? now.front().context : nlohmann::json::object();
    facts["tool_version"] = version_line("latency-sweep");
    facts.erase("date");  // each sweep's date is the file's, above
    if (facts.contains("machine") && facts["machine"].is_object()) {
        facts["machine"].erase("load_average_start");
    }
    std::vector<std::string> files;
    for (const SavedSweep &sweep : base) {
        files.push_back(compared_file(sweep, "base"));
    }
    for (const SavedSweep &sweep : now) {
        files.push_back(compared_file(sweep, "new"));
    }
    return markdown_cell(fmt::format("compare of {}", fmt::join(files, ", "))) + " · " + markdown_context_line(facts);
}

}  // namespace

ExitStatus compare_files(const CompareRequest &request, std::ostream &out, std::ostream &err)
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
        // Its one output, the table, written once and whole at the end: checked here, not locked.
        const std::vector<OutputFile> outputs = {{"--markdown", request.markdown_path}};
        if (!request.markdown_path.empty()) {
            std::vector<std::pair<std::string, std::string>> files;
            for (const auto &[side, sweep] : inputs) {
                files.emplace_back(side, sweep->path);
            }
            check_outputs_apart_from_inputs(outputs, files);
            check_output_files(outputs);
        }
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }

    const SweepsVerdicts verdicts = compare_saved_sweeps(compared(base), compared(now), request.threshold);
    if (verdicts.counts.total() == 0) {
        err << "latency-sweep: the base and new sweeps have no size in common\n";
        return ExitStatus::refused;
    }
    const CompareReport report = compare_report(verdicts, request.threshold, base.size(), now.size());
    print_compare_report(report, out);
    if (!request.markdown_path.empty()) {
        try {
            write_compare_markdown(report, request.markdown_path, markdown_line(base, now));
        } catch (const std::exception &error) {
            err << "latency-sweep: " << error.what() << '\n';
            return ExitStatus::refused;
        }
    }
    if (report.headline.empty()) {  // else the line above the table said it
        out << "Saved sweeps met the machine at different times; on a machine whose latency drifts or flips, measure "
               "both sides interleaved with `latency-sweep ab` for a verdict.\n";
    }
    return verdicts.counts.exit_status(request.fail_unclear);
}

}  // namespace sweep
