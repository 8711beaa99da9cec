#include "export/ab_reporters.hpp"

#include "base/units.hpp"
#include "export/markdown.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"

#include <fmt/format.h>

namespace sweep {
namespace {

std::vector<Column> table_columns(double coverage)
{
    const std::string percent_text = fmt::format("{:.1f}%", coverage * 100.0);
    return {{"size", 7, true},
            {"base us", 10, true},
            {"new us", 10, true},
            {fmt::format("ratio new/base ({})", percent_text), 27, true},
            {fmt::format("new - base us ({})", percent_text), 29, true},
            {"verdict", 12, true}};
}

std::vector<std::string> table_row(const AbSizeRecord &record)
{
    const PairedComparison &c = record.comparison;
    const auto median = [&](int side) {
        return record.summaries[side].count > 0 ? fixed(record.summaries[side].median, 3) : std::string("-");
    };
    if (c.pairs == 0) {
        return {format_size(record.size), median(base_side), median(new_side), "-", "-", to_string(c.verdict)};
    }
    return {format_size(record.size),
            median(base_side),
            median(new_side),
            fmt::format("{} [{}, {}]", fixed(c.ratio, 3), fixed(c.ratio_low, 3), fixed(c.ratio_high, 3)),
            fmt::format("{} [{}, {}]", fixed(c.difference, 3), fixed(c.difference_low, 3), fixed(c.difference_high, 3)),
            to_string(c.verdict)};
}

// The lines under a size: each side's levels when its runs flip, and why a size has no verdict.
std::vector<std::string> size_notes(const AbSizeRecord &record)
{
    std::vector<std::string> notes;
    for (int side : {base_side, new_side}) {
        if (flips(record.levels[side])) {
            notes.push_back(
                fmt::format("{} {}: {}", format_size(record.size), side_names[side], describe(record.levels[side])));
        }
    }
    if (record.comparison.verdict == Change::inconclusive || record.failures > 0) {
        notes.push_back(fmt::format("{}: {}{}", format_size(record.size), record.comparison.reason,
                                    record.failures > 0 ? fmt::format("; {} runs failed", record.failures) : ""));
    }
    return notes;
}

// The line that ends a complete `ab`: how many sizes regressed and improved, at which threshold.
std::string summary_line(std::size_t regressed, std::size_t sizes, std::size_t improved, double threshold)
{
    return fmt::format("{} of {} size{} regressed, {} improved (threshold {:.1f}%, pairs measured back to back)",
                       regressed, sizes, sizes == 1 ? "" : "s", improved, threshold * 100.0);
}

// Which side was which, for the line above the Markdown table: each side's benchmark, variables, cores and, when
// the two differ, MPI library, from the context's "base" and "new".
std::string sides_line(const nlohmann::json &context)
{
    const auto library = [&](const char *side) {
        const std::string text = context.contains(side) ? context[side].value("mpi_library", "") : "";
        return text.substr(0, text.find('\n'));
    };
    const bool libraries_differ = library("base") != library("new");
    std::vector<std::string> parts;
    for (const char *side : {"base", "new"}) {
        if (!context.contains(side) || !context[side].is_object()) {
            continue;
        }
        const nlohmann::json &facts = context[side];
        std::string part = fmt::format("**{}**: {}", side, markdown_code(facts.value("latency", "")));
        std::vector<std::string> assignments;
        for (const nlohmann::json &assignment : facts.value("environment", nlohmann::json::array())) {
            assignments.push_back(markdown_code(assignment.get<std::string>()));
        }
        if (!assignments.empty()) {
            part += fmt::format(" with {}", fmt::join(assignments, " "));
        }
        std::vector<std::string> cores;
        for (const nlohmann::json &core : facts.value("cores", nlohmann::json::array())) {
            cores.push_back(core.dump());
        }
        if (!cores.empty()) {
            part += fmt::format(", cores {}", fmt::join(cores, ","));
        }
        if (libraries_differ && !library(side).empty()) {
            part += ", " + markdown_cell(library(side));
        }
        parts.push_back(part);
    }
    return fmt::format("{}", fmt::join(parts, " · "));
}

class TableReporter final : public Reporter<AbSizeRecord> {
public:
    TableReporter(std::ostream &out, int pairs)
        : out_(out), table_(out, table_columns(median_interval(static_cast<std::size_t>(pairs)).coverage))
    {}
    void begin(const nlohmann::json &context) override
    {
        if (context.contains("options")) {
            threshold_ = context["options"].value("threshold", threshold_);
        }
        table_.header();
    }
    void add(const AbSizeRecord &record) override
    {
        table_.row(table_row(record));
        for (const std::string &note : size_notes(record)) {
            out_ << "        " << note << '\n';
        }
        ++sizes_;
        if (record.comparison.verdict == Change::regressed) {
            ++regressed_;
        } else if (record.comparison.verdict == Change::improved) {
            ++improved_;
        }
    }
    void finish(const std::string &status) override
    {
        if (status != "complete") {
            return;
        }
        out_ << summary_line(regressed_, sizes_, improved_, threshold_) << '\n';
    }

private:
    std::ostream &out_;
    StreamTable table_;
    std::size_t sizes_ = 0;
    std::size_t regressed_ = 0;
    std::size_t improved_ = 0;
    double threshold_ = 0.05;
};

class MarkdownReporter final : public Reporter<AbSizeRecord> {
public:
    MarkdownReporter(const std::string &path, int pairs) : file_(path, titles(pairs), std::vector<bool>(6, true)) {}
    void begin(const nlohmann::json &context) override
    {
        if (context.contains("options")) {
            threshold_ = context["options"].value("threshold", threshold_);
        }
        // The context, then which side was which: the line above the table a reader of the pasted table needs.
        const std::string sides = sides_line(context);
        file_.set_context(markdown_context_line(context) + (sides.empty() ? "" : "\n\n" + sides));
        file_.save();
    }
    void add(const AbSizeRecord &record) override
    {
        file_.set_row(rows_++, table_row(record));
        for (const std::string &note : size_notes(record)) {
            notes_.push_back("- " + note);
        }
        regressed_ += record.comparison.verdict == Change::regressed ? 1 : 0;
        improved_ += record.comparison.verdict == Change::improved ? 1 : 0;
        file_.set_notes(notes_);
        file_.save();
    }
    void finish(const std::string &status) override
    {
        if (status != "complete") {
            return;
        }
        // The summary as its own paragraph under the notes, the list of them ended by a blank line.
        std::vector<std::string> notes = notes_;
        if (!notes.empty()) {
            notes.push_back("");
        }
        notes.push_back(summary_line(regressed_, rows_, improved_, threshold_));
        file_.set_notes(notes);
        file_.save();
    }
    std::string file() const override { return file_.path(); }

private:
    static std::vector<std::string> titles(int pairs)
    {
        std::vector<std::string> header;
        for (const Column &column : table_columns(median_interval(static_cast<std::size_t>(pairs)).coverage)) {
            header.push_back(column.title);
        }
        return header;
    }

    MarkdownFile file_;
    std::size_t rows_ = 0;
    std::size_t regressed_ = 0;
    std::size_t improved_ = 0;
    double threshold_ = 0.05;
    std::vector<std::string> notes_;
};

class CsvReporter final : public Reporter<AbSizeRecord> {
public:
    explicit CsvReporter(const std::string &path) : writer_(path, ab_csv_header()) {}
    void begin(const nlohmann::json &) override {}
    void add(const AbSizeRecord &record) override
    {
        for (const std::vector<std::string> &row : to_csv_rows(record)) {
            writer_.row(row);
        }
    }
    void finish(const std::string &) override {}
    std::string file() const override { return writer_.path(); }

private:
    CsvWriter writer_;
};

class JsonReporter final : public Reporter<AbSizeRecord> {
public:
    explicit JsonReporter(const std::string &path) : path_(path), file_(path, nlohmann::json::object()) {}
    void begin(const nlohmann::json &context) override
    {
        nlohmann::json document = context;
        document["sizes"] = nlohmann::json::array();
        document["status"] = "running";
        file_ = JsonFile(path_, document);
    }
    void add(const AbSizeRecord &record) override { file_.append("sizes", to_json(record)); }
    void finish(const std::string &status) override
    {
        nlohmann::json document = file_.document();
        document["status"] = status;
        record_load_at_end(document);
        file_ = JsonFile(path_, document);
    }
    std::string file() const override { return path_; }

private:
    std::string path_;
    JsonFile file_;
};

}  // namespace

std::unique_ptr<Reporter<AbSizeRecord>> ab_table_reporter(std::ostream &out, int pairs)
{
    return std::make_unique<TableReporter>(out, pairs);
}

std::unique_ptr<Reporter<AbSizeRecord>> ab_csv_reporter(const std::string &path)
{
    return std::make_unique<CsvReporter>(path);
}

std::unique_ptr<Reporter<AbSizeRecord>> ab_markdown_reporter(const std::string &path, int pairs)
{
    return std::make_unique<MarkdownReporter>(path, pairs);
}

std::unique_ptr<Reporter<AbSizeRecord>> ab_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

}  // namespace sweep
