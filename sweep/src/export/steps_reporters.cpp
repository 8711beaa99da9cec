/*
 * Presents the result of a step search as a terminal table, a CSV file, a JSON document and a
 * Markdown table, and words the hint that leads from a plain sweep to such a search. The reporters
 * take a whole StepSearch in add, not an increment to an earlier one. The files are rewritten
 * inside add, while the terminal table only keeps the search and prints it at finish. Candidates
 * are split by outcome: named steps become rows, unclear ones become notes (rows in the CSV), and
 * the rest show up at most as a count.
 */
#include "export/steps_reporters.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/units.hpp"
#include "export/markdown.hpp"
#include "export/terminal.hpp"
#include "files/context.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"
#include "files/steps_record.hpp"
#include "stats/steps.hpp"

namespace sweep {
namespace {

std::vector<Column> table_columns()
{
    // Titles and the cells of table_row pair up by position, so a column added here needs its cell
    // at the same place there. The Markdown table takes its titles and its number of columns from
    // here too.
    return {{"step", 4, true},           {"last size before", 16, true}, {"first size at", 13, true},
            {"below us [CI]", 22, true}, {"at us [CI]", 22, true},       {"jump us [CI]", 22, true},
            {"ratio", 6, true}};
}

std::string with_interval(const Summary &s)
{
    return fmt::format("{} [{}, {}]", fixed(s.median, 3), fixed(s.ci_low, 3), fixed(s.ci_high, 3));
}

// `number` counts the named steps from 1; candidates with another outcome don't use up a number.
std::vector<std::string> table_row(std::size_t number, const FoundStep &step)
{
    const StepJudgement &j = step.judgement;
    return {std::to_string(number),
            fmt::format("{} B", step.below_bytes),
            fmt::format("{} B", step.at_bytes),
            with_interval(j.below),
            with_interval(j.at),
            with_interval(j.jump),
            fixed(j.ratio.median, 2)};
}

// "between 2896 and 3251 bytes: the halves' difference ... reaches across ..."
std::string unclear_note(const FoundStep &step)
{
    return fmt::format("unclear between {} B and {} B: {}", step.below_bytes, step.at_bytes, step.reason);
}

std::string none_line(const StepSearch &search, double threshold)
{
    // An empty curve has no first and last size to name, and front() or back() on it would be
    // undefined.
    if (search.curve.empty()) {
        return "";
    }
    return fmt::format("no step of more than {:.2f} us between {} and {}", threshold,
                       format_size(search.curve.front().size), format_size(search.curve.back().size));
}

class TableReporter final : public Reporter<StepSearch> {
public:
    TableReporter(std::ostream &out, double threshold) : out_(out), threshold_(threshold) {}
    void begin(const nlohmann::json &) override {}
    // Nothing is printed yet: a row on a terminal stream can't be taken back, so only the latest
    // search is kept for finish.
    void add(const StepSearch &search) override { search_ = search; }
    void finish(const std::string &) override
    {
        StreamTable table(out_, table_columns());
        std::size_t named = 0;
        std::vector<std::string> notes;
        for (const FoundStep &step : search_.steps) {
            if (step.outcome == StepOutcome::step) {
                // The header waits for the first named step, so a search that names none prints no
                // empty table.
                if (named == 0) {
                    table.header();
                }
                table.row(table_row(++named, step));
            } else if (step.outcome == StepOutcome::unclear) {
                notes.push_back(unclear_note(step));
            }
        }
        // A search cut short can't claim that there is no step, hence `complete`. With unclear
        // intervals the line ends in "named", as one of them may still hold a step.
        if (named == 0 && search_.complete) {
            out_ << none_line(search_, threshold_) << (notes.empty() ? "" : " named") << '\n';
        }
        for (const std::string &note : notes) {
            out_ << "* " << note << '\n';
        }
        out_ << std::flush;
    }

private:
    std::ostream &out_;
    double threshold_;
    StepSearch search_;
};

class CsvReporter final : public Reporter<StepSearch> {
public:
    explicit CsvReporter(const std::string &path) : path_(path)
    {
        // Writing the header alone tries the path before any search runs, and leaves a CSV with no
        // rows if no result ever comes.
        replace_file(path_, csv_text(steps_csv_header(), {}));
    }
    void begin(const nlohmann::json &) override {}
    void add(const StepSearch &search) override
    {
        // Built afresh from the search, so a repeated add replaces the rows instead of appending
        // to them.
        std::vector<std::vector<std::string>> rows;
        for (const FoundStep &step : search.steps) {
            if (step.outcome != StepOutcome::none) {
                rows.push_back(steps_csv_row(step));
            }
        }
        replace_file(path_, csv_text(steps_csv_header(), rows));
    }
    void finish(const std::string &) override {}
    std::string file() const override { return path_; }

private:
    std::string path_;
};

class JsonReporter final : public Reporter<StepSearch> {
public:
    explicit JsonReporter(const std::string &path) : path_(path) {}
    void begin(const nlohmann::json &context) override
    {
        // Assigning the context replaces the whole document, so begin has to come before add and
        // finish. The empty arrays give a reader of the file the same lists before the first
        // result as after it.
        document_ = context;
        document_["status"] = "running";
        document_["curve"] = nlohmann::json::array();
        document_["steps"] = nlohmann::json::array();
        document_["unclear"] = nlohmann::json::array();
        save();
    }
    void add(const StepSearch &search) override
    {
        document_["curve"] = curve_json(search.curve);
        nlohmann::json named = nlohmann::json::array();
        nlohmann::json unclear = nlohmann::json::array();
        // Candidates that turned out to hold no step are only counted; their details don't reach
        // the file.
        std::size_t without_step = 0;
        for (const FoundStep &step : search.steps) {
            if (step.outcome == StepOutcome::step) {
                named.push_back(step_json(step));
            } else if (step.outcome == StepOutcome::unclear) {
                unclear.push_back(step_json(step));
            } else {
                ++without_step;
            }
        }
        document_["steps"] = std::move(named);
        document_["unclear"] = std::move(unclear);
        document_["candidates_without_step"] = without_step;
        save();
    }
    void finish(const std::string &status) override
    {
        document_["status"] = status;
        // Recorded before the save, so that the load and the final status reach the disk in the
        // same write.
        record_load_at_end(document_);
        save();
    }
    std::string file() const override { return path_; }

private:
    void save() const { replace_file(path_, json_text(document_, 2) + "\n"); }

    std::string path_;
    nlohmann::json document_;
};

class MarkdownReporter final : public Reporter<StepSearch> {
public:
    MarkdownReporter(const std::string &path, double threshold)
        : threshold_(threshold), file_(path, titles(), std::vector<bool>(table_columns().size(), true))
    {}
    void begin(const nlohmann::json &context) override
    {
        file_.set_context(markdown_context_line(context));
        file_.save();
    }
    void add(const StepSearch &search) override
    {
        std::size_t named = 0;
        std::vector<std::string> notes;
        for (const FoundStep &step : search.steps) {
            if (step.outcome == StepOutcome::step) {
                // Rows are placed from 0 while the steps are numbered from 1: the first named step
                // is row 0 and reads "1".
                file_.set_row(named, table_row(named + 1, step));
                ++named;
            } else if (step.outcome == StepOutcome::unclear) {
                notes.push_back("- " + markdown_cell(unclear_note(step)));
            }
        }
        if (named == 0) {
            // Goes in front of the unclear notes. notes.empty() is evaluated before the insertion,
            // so it still tells whether there are unclear ones.
            notes.insert(notes.begin(), "- " + none_line(search, threshold_) + (notes.empty() ? "" : " named"));
        }
        file_.set_notes(notes);
        file_.save();
    }
    void finish(const std::string &) override {}
    std::string file() const override { return file_.path(); }

private:
    static std::vector<std::string> titles()
    {
        std::vector<std::string> header;
        for (const Column &column : table_columns()) {
            header.push_back(column.title);
        }
        return header;
    }

    double threshold_;
    MarkdownFile file_;
};

}  // namespace

std::string steps_hint(std::vector<std::pair<std::int64_t, Summary>> sizes)
{
    // The search for a jump looks at neighbours, so the sizes must be in ascending order first.
    // The vector is taken by value, which leaves the caller's order alone.
    std::sort(sizes.begin(), sizes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::int64_t> bytes;
    std::vector<Summary> summaries;
    for (const auto &[size, summary] : sizes) {
        bytes.push_back(size);
        summaries.push_back(summary);
    }
    const long k = jump_between_neighbours(bytes, summaries);
    // k is the place of the upper size of the pair, so a real jump has k of at least 1 and bytes[i
    // - 1] exists. With sizes 1024, 2048 and 4096 and k = 2, the hint names 2048 and 4096 and
    // proposes --sizes 2048-4096.
    if (k < 1) {
        return "";
    }
    const auto i = static_cast<std::size_t>(k);
    return fmt::format("latency-sweep: the latency jumps between {} and {} bytes; latency-sweep steps --sizes {}-{} "
                       "finds the byte (docs/steps.md)\n",
                       bytes[i - 1], bytes[i], bytes[i - 1], bytes[i]);
}

std::unique_ptr<Reporter<StepSearch>> steps_table_reporter(std::ostream &out, double threshold_us)
{
    return std::make_unique<TableReporter>(out, threshold_us);
}

std::unique_ptr<Reporter<StepSearch>> steps_csv_reporter(const std::string &path)
{
    return std::make_unique<CsvReporter>(path);
}

std::unique_ptr<Reporter<StepSearch>> steps_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

std::unique_ptr<Reporter<StepSearch>> steps_markdown_reporter(const std::string &path, double threshold_us)
{
    return std::make_unique<MarkdownReporter>(path, threshold_us);
}

}  // namespace sweep
