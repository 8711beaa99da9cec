#include "export/ab_reporters.hpp"

#include "base/units.hpp"
#include "export/markdown.hpp"
#include "export/sizes_json.hpp"
#include "export/terminal.hpp"
#include "export/verdict_notes.hpp"
#include "files/csv.hpp"
#include "stats/levels.hpp"
#include "stats/verdict.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>

namespace sweep {
namespace {

std::vector<Column> table_columns()
{
    return {{"size", 7, true},
            {"pairs", 5, true},
            {"base us", 10, true},
            {"new us", 10, true},
            {"ratio new/base [95%]", 27, true},
            {"new - base us [95%]", 29, true},
            {"verdict", 0, false}};  // a word, left-aligned, as compare's
}

std::vector<std::string> table_row(const AbSizeRecord &record)
{
    const PairedComparison &c = record.comparison;
    const auto median = [&](int side) {
        return record.summaries[side].count > 0 ? fixed(record.summaries[side].median, 3) : std::string("-");
    };
    if (c.pairs == 0) {
        return {format_size(record.size), "0", median(base_side), median(new_side), "-", "-", to_string(c.verdict)};
    }
    return {format_size(record.size),
            std::to_string(c.pairs),
            median(base_side),
            median(new_side),
            fmt::format("{} [{}, {}]", fixed(c.ratio, 3), fixed(c.ratio_low, 3), fixed(c.ratio_high, 3)),
            fmt::format("{} [{}, {}]", fixed(c.difference, 3), fixed(c.difference_low, 3), fixed(c.difference_high, 3)),
            to_string(c.verdict)};
}

// The lines under a size's row: each side's levels when its runs flip.
std::vector<std::string> level_notes(const AbSizeRecord &record)
{
    std::vector<std::string> notes;
    for (int side : {base_side, new_side}) {
        if (flips(record.levels[side])) {
            notes.push_back(
                fmt::format("{} {}: {}", format_size(record.size), side_names[side], describe(record.levels[side])));
        }
    }
    return notes;
}

std::string reason_of(const AbSizeRecord &record)
{
    return record.comparison.reason +
           (record.failures > 0 ? fmt::format("; {} runs failed", record.failures) : std::string());
}

// The sizes as the options list them, to print each complete size in their order.
std::vector<std::int64_t> sizes_of(const nlohmann::json &context)
{
    if (context.contains("options") && context["options"].contains("sizes")) {
        return context["options"]["sizes"].get<std::vector<std::int64_t>>();
    }
    return {};
}

// The complete sizes in the order of the sizes: each handed on once every size before it is complete.
class InOrder {
public:
    void begin(const nlohmann::json &context) { sizes_ = sizes_of(context); }
    // The sizes that may be shown now that `record` came, in order.
    std::vector<AbSizeRecord> add(const AbSizeRecord &record)
    {
        std::vector<AbSizeRecord> ready;
        if (!record.complete) {
            return ready;
        }
        if (sizes_.empty()) {  // no list to order by: as they come
            ready.push_back(record);
            return ready;
        }
        waiting_.emplace(record.size, record);
        while (next_ < sizes_.size() && waiting_.count(sizes_[next_]) > 0) {
            ready.push_back(waiting_.at(sizes_[next_]));
            waiting_.erase(sizes_[next_]);
            ++next_;
        }
        return ready;
    }

private:
    std::vector<std::int64_t> sizes_;
    std::map<std::int64_t, AbSizeRecord> waiting_;
    std::size_t next_ = 0;
};

// `rule`: the context's "stopping_rule" (the error spent over a bound of pairs and time), or, in older files,
// its "looks" (the planned looks of an even split).
std::string summary_line(const VerdictCounts &counts, double threshold, const nlohmann::json &rule)
{
    std::string looks = "at its pairs";
    if (rule.is_object()) {
        const double budget = rule.value("time_budget_s", 0.0);
        looks = fmt::format("the error spent as {} of the bound, {} pairs{}, pairs within one level",
                            rule.value("formula", "alpha t^2"), rule.value("max_pairs", 0),
                            budget > 0.0 ? fmt::format(" or {:g} s", budget) : "");
    } else if (rule.is_array() && !rule.empty()) {
        std::vector<std::string> at;
        for (const nlohmann::json &look : rule) {
            at.push_back(std::to_string(look.value("pairs", 0)));
        }
        looks = fmt::format("at {} pairs", fmt::join(at, ", "));
    }
    return fmt::format("{} of {} size{} (threshold {:.1f}%, pairs measured back to back; each interval holds with "
                       "95% over all the looks at a size's pairs, {})",
                       describe(counts), counts.total(), counts.total() == 1 ? "" : "s", threshold * 100.0, looks);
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

// What the table and the Markdown both show: the complete sizes in order, and the verdicts they add up to.
class ShownSizes {
public:
    void begin(const nlohmann::json &context)
    {
        if (context.contains("options")) {
            threshold_ = context["options"].value("threshold", threshold_);
        }
        looks_ = context.contains("stopping_rule") ? context["stopping_rule"]
                                                   : context.value("looks", nlohmann::json::array());
        order_.begin(context);
    }
    // The sizes that may be shown now that `record` came, in order, each counted.
    std::vector<AbSizeRecord> add(const AbSizeRecord &record)
    {
        std::vector<AbSizeRecord> ready = order_.add(record);
        for (const AbSizeRecord &size : ready) {
            counts_.add(size.comparison.verdict);
            notes_.push_back({format_size(size.size), size.comparison.verdict, reason_of(size)});
        }
        return ready;
    }
    // Why sizes are unclear, a reason shared by several said once.
    std::vector<std::string> verdict_lines() const { return verdict_notes(notes_, "sizes"); }
    std::string summary() const { return summary_line(counts_, threshold_, looks_); }

private:
    InOrder order_;
    VerdictCounts counts_;
    std::vector<VerdictNote> notes_;
    nlohmann::json looks_ = nlohmann::json::array();
    double threshold_ = 0.05;
};

class TableReporter final : public Reporter<AbSizeRecord> {
public:
    explicit TableReporter(std::ostream &out) : out_(out), table_(out, table_columns()) {}
    void begin(const nlohmann::json &context) override
    {
        shown_.begin(context);
        table_.header();
    }
    void add(const AbSizeRecord &record) override
    {
        for (const AbSizeRecord &ready : shown_.add(record)) {
            table_.row(table_row(ready));
            for (const std::string &note : level_notes(ready)) {
                out_ << "        " << note << '\n';
            }
        }
    }
    void finish(const std::string &status) override
    {
        if (status != "complete") {
            return;
        }
        for (const std::string &line : shown_.verdict_lines()) {
            out_ << line << '\n';
        }
        out_ << shown_.summary() << '\n';
    }

private:
    std::ostream &out_;
    StreamTable table_;
    ShownSizes shown_;
};

class MarkdownReporter final : public Reporter<AbSizeRecord> {
public:
    explicit MarkdownReporter(const std::string &path) : file_(path, titles(), alignments()) {}
    void begin(const nlohmann::json &context) override
    {
        shown_.begin(context);
        // The context, then which side was which: the line above the table a reader of the pasted table needs.
        const std::string sides = sides_line(context);
        file_.set_context(markdown_context_line(context) + (sides.empty() ? "" : "\n\n" + sides));
    }
    void add(const AbSizeRecord &record) override
    {
        const std::vector<AbSizeRecord> ready = shown_.add(record);
        if (ready.empty()) {
            return;
        }
        for (const AbSizeRecord &size : ready) {
            file_.set_row(rows_++, table_row(size));
            for (const std::string &note : level_notes(size)) {
                level_lines_.push_back("- " + note);
            }
        }
        file_.set_notes(note_lines());
        if (started_) {
            file_.save();
        }
    }
    void start() override
    {
        started_ = true;
        file_.save();
    }
    void finish(const std::string &status) override
    {
        if (status != "complete") {
            if (!started_) {
                file_.save();
            }
            return;
        }
        // The summary as its own paragraph under the notes, the list of them ended by a blank line.
        std::vector<std::string> notes = note_lines();
        if (!notes.empty()) {
            notes.push_back("");
        }
        notes.push_back(shown_.summary());
        file_.set_notes(notes);
        file_.save();
    }
    std::string file() const override { return file_.path(); }

private:
    // The levels of each size, then why sizes are unclear (a reason shared by several said once), as a list.
    std::vector<std::string> note_lines() const
    {
        std::vector<std::string> lines = level_lines_;
        for (const std::string &line : shown_.verdict_lines()) {
            lines.push_back("- " + line);
        }
        return lines;
    }

    static std::vector<std::string> titles()
    {
        std::vector<std::string> header;
        for (const Column &column : table_columns()) {
            header.push_back(column.title);
        }
        return header;
    }

    static std::vector<bool> alignments()
    {
        std::vector<bool> right;
        for (const Column &column : table_columns()) {
            right.push_back(column.right_aligned);
        }
        return right;
    }

    MarkdownFile file_;
    ShownSizes shown_;
    std::size_t rows_ = 0;
    std::vector<std::string> level_lines_;
    bool started_ = false;
};

class CsvReporter final : public Reporter<AbSizeRecord> {
public:
    explicit CsvReporter(const std::string &path) : path_(path) { check_writable(path_); }
    void begin(const nlohmann::json &) override {}
    // A size comes after each of its pairs: the rows of the runs not written yet (before start, kept for it).
    void add(const AbSizeRecord &record) override
    {
        const std::vector<std::vector<std::string>> rows = to_csv_rows(record);
        std::size_t &written = written_[record.size];
        for (; written < rows.size(); ++written) {
            if (writer_) {
                writer_->row(rows[written]);
            } else {
                held_.push_back(rows[written]);
            }
        }
    }
    void start() override
    {
        writer_.emplace(path_, ab_csv_header(), false, held_);
        held_.clear();
    }
    void finish(const std::string &) override
    {
        if (!writer_) {
            start();
        }
    }
    std::string file() const override { return path_; }

private:
    std::string path_;
    std::optional<CsvWriter> writer_;             // from start on
    std::vector<std::vector<std::string>> held_;  // the rows added before start
    std::map<std::int64_t, std::size_t> written_;
};

class JsonReporter final : public Reporter<AbSizeRecord> {
public:
    explicit JsonReporter(const std::string &path) : file_(path) {}
    void begin(const nlohmann::json &context) override { file_.begin(context); }
    // A size comes after each of its pairs: its item, in the order it first came, replaced.
    void add(const AbSizeRecord &record) override
    {
        const std::size_t place = places_.emplace(record.size, places_.size()).first->second;
        file_.set(place, to_json(record));
    }
    void start() override { file_.start(); }
    void finish(const std::string &status) override { file_.finish(status); }
    std::string file() const override { return file_.path(); }

private:
    SizesJsonFile file_;
    std::map<std::int64_t, std::size_t> places_;
};

}  // namespace

std::unique_ptr<Reporter<AbSizeRecord>> ab_table_reporter(std::ostream &out)
{
    return std::make_unique<TableReporter>(out);
}

std::unique_ptr<Reporter<AbSizeRecord>> ab_csv_reporter(const std::string &path)
{
    return std::make_unique<CsvReporter>(path);
}

std::unique_ptr<Reporter<AbSizeRecord>> ab_markdown_reporter(const std::string &path)
{
    return std::make_unique<MarkdownReporter>(path);
}

std::unique_ptr<Reporter<AbSizeRecord>> ab_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

}  // namespace sweep
