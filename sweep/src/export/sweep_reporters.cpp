/*
 * Reports a sweep while it runs, as a terminal table, CSV, JSON and Markdown. The runner's records
 * come to add again and again as a size gains runs, and the reporters key what they keep by the
 * record's index, so a newer state replaces the older one and the output follows the order of the
 * sizes. The terminal can't be rewritten, so its table holds a size back until it is complete or
 * the sweep finishes. The file reporters collect silently until start, then save on every add;
 * finish writes the CSV and Markdown only if start was never called.
 */
#include "export/sweep_reporters.hpp"

#include "base/units.hpp"
#include "export/markdown.hpp"
#include "export/sizes_json.hpp"
#include "export/terminal.hpp"
#include "files/csv.hpp"
#include "files/replace_file.hpp"
#include "stats/levels.hpp"
#include "stats/statistics.hpp"

#include <fmt/format.h>

#include <map>

namespace sweep {

std::string too_few_runs_warning(int repeats)
{
    if (repeats >= repeats_for_interval) {
        return "";
    }
    // Clamped before the cast, since a negative count would turn into a huge std::size_t. The
    // coverage is a fraction, hence the factor of 100 in the text.
    const double coverage = median_interval(static_cast<std::size_t>(std::max(repeats, 0))).coverage;
    return fmt::format("{} run{} per size: the median's interval reaches only {:.2f}%; use --repeats {} or more",
                       repeats, repeats == 1 ? "" : "s", coverage * 100.0, repeats_for_interval);
}

namespace {

std::vector<Column> table_columns(double coverage, bool tails)
{
    // These nine columns match the cells of figures_row by position, and the tail columns after
    // them match those that table_row appends. The coverage only changes a title, such as 0.9375
    // giving "median CI (93.75%)", not the number of columns.
    std::vector<Column> columns{{"size", 7, true},
                                {"min us", 10, true},
                                {"median us", 10, true},
                                {"max us", 10, true},
                                {fmt::format("median CI ({:.2f}%)", coverage * 100.0), 24, true},
                                {"mean us", 10, true},
                                {"sd us", 9, true},
                                {"MB/s", 10, true},
                                {"runs", 4, true}};
    if (tails) {
        for (const std::string &key : tail_keys()) {
            // The slowest round trip gets a title of its own because "max us" already heads a
            // column above. Another key is wrapped, so "99" becomes "p99 us".
            columns.push_back({key == "max" ? "slowest us" : "p" + key + " us", 10, true});
        }
    }
    return columns;
}

std::vector<std::string> figures_row(const SizeRecord &record)
{
    const Summary &s = record.summary;
    std::string runs = std::to_string(s.count);
    // A size with 3 of its 5 runs, one of them failed, reads "3 of 5 (1 failed)".
    if (!record.complete()) {
        runs = fmt::format("{} of {}", record.runs.size(), record.repeats);
    }
    if (record.failures() > 0) {
        runs += fmt::format(" ({} failed)", record.failures());
    }
    const std::string size = format_size(record.size) + (flips(record.levels) ? " *" : "");
    // With no run in the summary there are no figures to show. The dashes keep the row at nine
    // cells, so that the runs, and tail cells after them, stay under their titles.
    if (s.count == 0) {
        return {size, "-", "-", "-", "-", "-", "-", "-", runs};
    }
    return {size,
            fixed(s.min, 3),
            fixed(s.median, 3),
            fixed(s.max, 3),
            fmt::format("[{}, {}]", fixed(s.ci_low, 3), fixed(s.ci_high, 3)),
            fixed(s.mean, 3),
            fixed(s.stddev, 3),
            fixed(bandwidth_mb_s(record.size, s.median), 1),
            runs};
}

std::vector<std::string> table_row(const SizeRecord &record, bool tails)
{
    std::vector<std::string> row = figures_row(record);
    if (tails) {
        const std::optional<RoundTripTails> found = record.tails();
        // A record without tails still gets a dash for each point, which keeps the row as long as
        // the header. tail_keys must therefore yield RoundTripTails::points keys.
        for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
            row.push_back(found ? fixed(found->one_way_us[i], 3) : "-");
        }
    }
    return row;
}

class TableReporter final : public Reporter<SizeRecord> {
public:
    // Both this reporter and its table hold `out` by reference, so the stream must outlive them.
    TableReporter(std::ostream &out, int repeats, bool tails)
        : out_(out), repeats_(repeats), tails_(tails),
          table_(out, table_columns(median_interval(static_cast<std::size_t>(repeats)).coverage, tails))
    {}
    void begin(const nlohmann::json &) override {}
    void add(const SizeRecord &record) override
    {
        // A partial size's row and note, kept as text: a copy of the record after each run would copy all its
        // runs every time.
        const PrintedSize printed{
            table_row(record, tails_),
            flips(record.levels) ? fmt::format("{}: {}", format_size(record.size), describe(record.levels)) : ""};
        if (record.complete()) {
            // Dropped from the partial sizes before printing, otherwise finish would print an
            // older, shorter state of the same size again.
            partial_.erase(record.index);
            print(printed);
        } else {
            partial_[record.index] = printed;
        }
    }
    void finish(const std::string &) override
    {
        // The map yields these in index order, but they come below all rows already printed,
        // whatever their size.
        for (const auto &[index, printed] : partial_) {
            print(printed);  // sizes an interrupt or a failure left short
        }
        partial_.clear();
        // With no row printed there is no table for notes or a warning to stand under.
        if (!printed_) {
            return;
        }
        if (!notes_.empty()) {
            out_ << '\n';
            for (const std::string &note : notes_) {
                out_ << "* " << note << '\n';
            }
        }
        if (const std::string warning = too_few_runs_warning(repeats_); !warning.empty()) {
            out_ << '\n' << "warning: " << warning << '\n';
        }
        out_ << std::flush;
    }

private:
    // A size's row, and its note when its runs fall into levels ("" when not).
    struct PrintedSize {
        std::vector<std::string> row;
        std::string note;
    };

    // The first row brings the header with it. Notes are held back until finish, because written
    // now they would split the table.
    void print(const PrintedSize &size)
    {
        if (!printed_) {
            table_.header();
            printed_ = true;
        }
        table_.row(size.row);
        if (!size.note.empty()) {
            notes_.push_back(size.note);
        }
    }

    std::ostream &out_;
    int repeats_;
    bool tails_;
    StreamTable table_;
    bool printed_ = false;
    std::map<std::size_t, PrintedSize> partial_;
    std::vector<std::string> notes_;
};

class CsvReporter final : public Reporter<SizeRecord> {
public:
    // Only checks the path; the first content is written by start, or by finish if there was no
    // start.
    CsvReporter(const std::string &path, bool tails) : path_(path), tails_(tails) { check_writable(path_); }
    void begin(const nlohmann::json &) override {}
    void add(const SizeRecord &record) override
    {
        // A size reported again overwrites its row, and the ordered map keeps the rows in the
        // order of the sizes even when runs of different sizes alternate.
        rows_[record.index] = to_csv_row(record, tails_);
        // Rows added before start, as from a resumed file, are gathered without a write for each;
        // start then saves them together.
        if (started_) {
            save();
        }
    }
    void start() override
    {
        started_ = true;
        save();
    }
    void finish(const std::string &) override
    {
        // After a start every add has saved already, so the file is up to date and only an
        // unstarted one needs writing.
        if (!started_) {
            save();
        }
    }
    std::string file() const override { return path_; }

private:
    void save() const
    {
        std::vector<std::vector<std::string>> rows;
        for (const auto &[index, row] : rows_) {
            rows.push_back(row);
        }
        replace_file(path_, csv_text(sweep_csv_header(tails_), rows));
    }

    std::string path_;
    bool tails_;
    std::map<std::size_t, std::vector<std::string>> rows_;
    bool started_ = false;
};

// The sizes in the order of the sweep's sizes, whichever order their runs come in.
class JsonReporter final : public Reporter<SizeRecord> {
public:
    explicit JsonReporter(const std::string &path) : file_(path) {}
    void begin(const nlohmann::json &context) override { file_.begin(context); }
    void add(const SizeRecord &record) override { file_.set(record.index, to_json(record)); }
    void start() override { file_.start(); }
    void finish(const std::string &status) override { file_.finish(status); }
    std::string file() const override { return file_.path(); }

private:
    SizesJsonFile file_;
};

class MarkdownReporter final : public Reporter<SizeRecord> {
public:
    MarkdownReporter(const std::string &path, int repeats, bool tails)
        : repeats_(repeats), tails_(tails),
          file_(path, titles(repeats, tails), std::vector<bool>(table_columns(0.0, tails).size(), true))
    {}
    void begin(const nlohmann::json &context) override
    {
        const std::string series = series_line(context);
        // The blank line makes the series a Markdown paragraph of its own.
        file_.set_context(markdown_context_line(context) + (series.empty() ? "" : "\n\n" + series));
    }
    void add(const SizeRecord &record) override
    {
        file_.set_row(record.index, table_row(record, tails_));
        if (flips(record.levels)) {
            notes_[record.index] = fmt::format("- {}: {}", format_size(record.size), describe(record.levels));
        } else {
            // Further runs can change the levels, so a note from an earlier add must go once the
            // size no longer flips.
            notes_.erase(record.index);
        }
        // The list is put together anew on every add: level notes in the order of the sizes, then
        // the warning, which thus stays last.
        std::vector<std::string> notes;
        for (const auto &[index, note] : notes_) {
            notes.push_back(note);
        }
        if (const std::string warning = too_few_runs_warning(repeats_); !warning.empty()) {
            notes.push_back("- warning: " + warning);
        }
        file_.set_notes(notes);
        if (started_) {
            file_.save();
        }
    }
    void start() override
    {
        started_ = true;
        file_.save();
    }
    void finish(const std::string &) override
    {
        if (!started_) {
            file_.save();
        }
    }
    std::string file() const override { return file_.path(); }

private:
    // Which series the table is, so that two pasted tables can be told apart: "**series**: `MPICH on cores 8 and 9`
    // · **benchmark**: `build/latency`".
    static std::string series_line(const nlohmann::json &context)
    {
        std::vector<std::string> parts;
        for (const auto &[key, title] : {std::pair{"label", "series"}, std::pair{"latency", "benchmark"}}) {
            // contains must come first, because operator[] on a const json with a missing key is
            // undefined. A value that is not a string, or is empty, is left out, and with neither
            // key usable the line is "".
            if (context.contains(key) && context[key].is_string() && !context[key].get<std::string>().empty()) {
                parts.push_back(fmt::format("**{}**: {}", title, markdown_code(context[key].get<std::string>())));
            }
        }
        return fmt::format("{}", fmt::join(parts, " · "));
    }

    static std::vector<std::string> titles(int repeats, bool tails)
    {
        std::vector<std::string> header;
        for (const Column &column : table_columns(median_interval(static_cast<std::size_t>(repeats)).coverage, tails)) {
            header.push_back(column.title);
        }
        return header;
    }

    int repeats_;
    bool tails_;
    MarkdownFile file_;
    std::map<std::size_t, std::string> notes_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<Reporter<SizeRecord>> sweep_markdown_reporter(const std::string &path, int repeats, bool tails)
{
    return std::make_unique<MarkdownReporter>(path, repeats, tails);
}

std::unique_ptr<Reporter<SizeRecord>> sweep_table_reporter(std::ostream &out, int repeats, bool tails)
{
    return std::make_unique<TableReporter>(out, repeats, tails);
}

std::unique_ptr<Reporter<SizeRecord>> sweep_csv_reporter(const std::string &path, bool tails)
{
    return std::make_unique<CsvReporter>(path, tails);
}

std::unique_ptr<Reporter<SizeRecord>> sweep_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

}  // namespace sweep
