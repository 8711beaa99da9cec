#include "export/matrix_reporters.hpp"

#include "export/markdown.hpp"
#include "export/matrix_table.hpp"
#include "files/context.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"
#include "stats/outliers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

namespace sweep {

std::string journal_path(const std::string &json_path)
{
    return json_path + ".runs";
}

std::vector<PairRecord> measured_pairs(const std::map<std::size_t, PairRecord> &pairs)
{
    std::vector<PairRecord> measured;
    for (const auto &[index, pair] : pairs) {
        if (!pair.runs.empty()) {
            measured.push_back(pair);
        }
    }
    return measured;
}

namespace {

// A judged pair in the JSON's "pairs": the figure judged with its interval, the runs it is made of, the levels, the
// median (for reference), the verdict and why.
nlohmann::json judged_pair_json(const JudgedPair &pair)
{
    nlohmann::json item = pair_json(pair.pair);
    item["figure_us"] = pair.figure_us;
    item["figure_low_us"] = pair.low_us;
    item["figure_high_us"] = pair.high_us;
    item["figure_coverage"] = pair.coverage;
    item["figure_runs"] = pair.figure_runs;
    item["levels"] = pair.levels.too_few ? std::string("too few runs to tell") : describe(pair.levels);
    item["verdict"] = to_string(pair.verdict);
    item["why"] = pair.why;
    return item;
}

nlohmann::json report_json(const OutlierReport &report)
{
    nlohmann::json nodes = nlohmann::json::array();
    for (const SlowNode &node : report.slow_nodes) {
        nodes.push_back({{"node", node.node}, {"slow_pairs", node.slow_pairs}, {"pairs", node.pairs}});
    }
    return {{"typical_us", report.reference_us}, {"threshold", report.threshold},
            {"floor_us", report.floor_us},       {"boundary_us", report.boundary_us},
            {"slow", report.slow.size()},        {"typical", report.typical},
            {"unclear", report.unclear},         {"pairs", report.pair_count},
            {"flipping", report.flipping},       {"slow_nodes", nodes}};
}

const std::vector<std::string> &summary_header()
{
    static const std::vector<std::string> header = {
        "a",           "b",      "size_bytes", "runs",    "figure_us", "figure_low_us", "figure_high_us", "coverage",
        "figure_runs", "levels", "median_us",  "verdict", "why"};
    return header;
}

// The CSV of the pairs' verdicts: a row per pair, as the JSON's "pairs"; written whole at start (a resumed matrix's
// pairs) and when the matrix ends.
class SummaryReporter final : public Reporter<MatrixRecord> {
public:
    SummaryReporter(const std::string &path, double threshold) : path_(path), threshold_(threshold)
    {
        check_writable(path_);
    }
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override
    {
        if (record.is_run()) {
            pairs_[record.pair_index] = record.pair;
        }
    }
    void start() override { save(); }
    void finish(const std::string &) override { save(); }
    std::string file() const override { return path_; }

private:
    void save() const
    {
        const OutlierReport report = find_outliers(measured_pairs(pairs_), threshold_);
        std::vector<std::vector<std::string>> rows;
        for (const JudgedPair &pair : report.pairs) {
            rows.push_back({pair.pair.a, pair.pair.b, std::to_string(pair.pair.size),
                            std::to_string(pair.pair.runs.size()), fmt::format("{:.6f}", pair.figure_us),
                            fmt::format("{:.6f}", pair.low_us), fmt::format("{:.6f}", pair.high_us),
                            fmt::format("{:.4f}", pair.coverage), std::to_string(pair.figure_runs),
                            pair.levels.too_few ? std::string("too few runs to tell") : describe(pair.levels),
                            fmt::format("{:.6f}", pair.median_us), to_string(pair.verdict), pair.why});
        }
        replace_file(path_, csv_text(summary_header(), rows));
    }

    std::string path_;
    double threshold_;
    std::map<std::size_t, PairRecord> pairs_;
};

class TableReporter final : public Reporter<MatrixRecord> {
public:
    TableReporter(std::ostream &out, std::vector<std::string> nodes, std::int64_t size, std::string noun,
                  double threshold)
        : out_(out), nodes_(std::move(nodes)), size_(size), noun_(std::move(noun)), threshold_(threshold)
    {}
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override
    {
        if (record.is_run()) {
            pairs_[record.pair_index] = record.pair;
        } else if (!record.unplaced.empty()) {
            unplaced_.emplace_back(record.pair.a, record.pair.b);
        }
    }
    void finish(const std::string &) override
    {
        const std::vector<PairRecord> measured = measured_pairs(pairs_);
        const OutlierReport report = find_outliers(measured, threshold_);
        out_ << matrix_table_title(report, size_, noun_) << '\n';
        out_ << format_matrix_table(nodes_, report, unplaced_);
        if (!measured.empty()) {
            out_ << '\n' << format_outlier_report(report, noun_);
        }
    }

private:
    std::ostream &out_;
    std::vector<std::string> nodes_;
    std::int64_t size_;
    std::string noun_;
    double threshold_;
    std::map<std::size_t, PairRecord> pairs_;
    std::vector<std::pair<std::string, std::string>> unplaced_;
};

class CsvReporter final : public Reporter<MatrixRecord> {
public:
    CsvReporter(const std::string &path, bool continue_file)
        : path_(path), header_(continued_header(path, continue_file)), continue_file_(continue_file)
    {
        check_writable(path_);
    }
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override
    {
        // Earlier runs go to a new file too, so that it holds the whole matrix: in its first write, at start.
        if (record.is_run() && !(record.earlier && continue_file_)) {
            std::vector<std::string> row = to_csv_row(record.pair, record.pair.runs.size() - 1);
            row.resize(header_.size());
            if (writer_) {
                writer_->row(row);
            } else {
                held_.push_back(row);
            }
        }
    }
    void start() override
    {
        writer_.emplace(path_, header_, continue_file_, held_);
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
    // A continued file keeps its own columns: one without the skip column (its runs all had the skip of 10, which
    // the resumed matrix has checked) goes on without it.
    static std::vector<std::string> continued_header(const std::string &path, bool continue_file)
    {
        std::vector<std::string> header = matrix_csv_header();
        if (continue_file && std::filesystem::exists(path)) {
            std::vector<std::string> older(header.begin(), header.end() - 1);
            if (read_csv(path).header == older) {
                return older;
            }
        }
        return header;
    }

    std::string path_;
    std::vector<std::string> header_;
    bool continue_file_;
    std::optional<CsvWriter> writer_;             // from start on
    std::vector<std::vector<std::string>> held_;  // the rows added before start
};

// A matrix of a few thousand pairs would otherwise write the document thousands of times.
class JsonReporter final : public Reporter<MatrixRecord> {
public:
    JsonReporter(const std::string &path, double threshold) : path_(path), threshold_(threshold)
    {
        check_writable(path_);
    }
    void begin(const nlohmann::json &context) override
    {
        document_ = context;
        // "running" until the matrix ends, then how it ended, as a sweep's JSON says it.
        document_["status"] = "running";
        document_["runs"] = nlohmann::json::array();
        document_["unplaced"] = nlohmann::json::array();
        document_["failed"] = nlohmann::json::array();
    }
    void add(const MatrixRecord &record) override
    {
        if (!record.is_run()) {
            nlohmann::json item = {{"a", record.pair.a},
                                   {"b", record.pair.b},
                                   {"why", record.unplaced.empty() ? record.failed : record.unplaced}};
            if (record.round > 0) {
                item["pass"] = record.pass;
                item["round"] = record.round;
            }
            document_[record.unplaced.empty() ? "failed" : "unplaced"].push_back(item);
            if (started_) {
                save();
            }
            return;
        }
        pairs_[record.pair_index] = record.pair;
        nlohmann::json run = run_json(record.pair, record.pair.runs.size() - 1);
        document_["runs"].push_back(run);
        if (record.earlier || !started_) {
            unsaved_ = true;  // saved at start, or at the end
            return;
        }
        // Every run measured is on disk as soon as the CSV has it: in the document itself while it is small, and
        // beyond, in the journal beside it, the document being rewritten every whole_json_runs runs.
        if (unsaved_ || document_["runs"].size() <= matrix_json_whole_runs) {
            save();
            return;
        }
        if (!journal_) {
            journal_ = std::make_unique<LineFile>(journal_path(path_));
        }
        journal_->append(json_text(run));
        if (++journaled_ >= matrix_json_whole_runs) {
            save();
        }
    }
    void finish(const std::string &status) override
    {
        document_["status"] = status;
        const OutlierReport report = find_outliers(measured_pairs(pairs_), threshold_);
        nlohmann::json summary = nlohmann::json::array();
        for (const JudgedPair &pair : report.pairs) {
            summary.push_back(judged_pair_json(pair));
        }
        document_["pairs"] = summary;
        document_["verdicts"] = report_json(report);
        if (started_) {
            record_load_at_end(document_);  // a matrix that measured nothing keeps the load its context records
        }
        save();
        if (journal_) {
            journal_->remove();
            journal_.reset();
        }
    }
    void start() override
    {
        started_ = true;
        save();
    }
    std::string file() const override { return path_; }

private:
    void save()
    {
        replace_file(path_, json_text(document_, 2) + "\n");
        unsaved_ = false;
        if (journal_) {
            journal_->clear();  // every run in it is in the document now
        }
        journaled_ = 0;
    }

    std::string path_;
    double threshold_;
    nlohmann::json document_;
    std::map<std::size_t, PairRecord> pairs_;
    bool unsaved_ = false;
    bool started_ = false;
    std::unique_ptr<LineFile> journal_;
    std::size_t journaled_ = 0;
};

// The triangle of medians as a Markdown table (a row per node but the last, a column per node but the first), the
// context line above it and the outlier report under it, written when the matrix ends (however it ends).
class MarkdownReporter final : public Reporter<MatrixRecord> {
public:
    MarkdownReporter(const std::string &path, std::vector<std::string> nodes, std::int64_t size, std::string noun,
                     double threshold)
        : nodes_(std::move(nodes)), size_(size), noun_(std::move(noun)), threshold_(threshold),
          file_(path, header(nodes_), std::vector<bool>(nodes_.size(), true))
    {}
    void begin(const nlohmann::json &context) override { file_.set_context(markdown_context_line(context)); }
    void start() override { save(); }
    void add(const MatrixRecord &record) override
    {
        if (record.is_run()) {
            pairs_[record.pair_index] = record.pair;
        } else if (!record.unplaced.empty()) {
            unplaced_.emplace_back(record.pair.a, record.pair.b);
        }
    }
    void finish(const std::string &) override { save(); }
    std::string file() const override { return file_.path(); }

private:
    static std::vector<std::string> header(const std::vector<std::string> &nodes)
    {
        std::vector<std::string> titles = {""};
        titles.insert(titles.end(), nodes.begin() + (nodes.empty() ? 0 : 1), nodes.end());
        return titles;
    }

    void save()
    {
        const std::vector<PairRecord> measured = measured_pairs(pairs_);
        const OutlierReport judged = find_outliers(measured, threshold_);
        for (std::size_t i = 0; i + 1 < nodes_.size(); ++i) {
            std::vector<std::string> row = {nodes_[i]};
            for (std::size_t j = 1; j < nodes_.size(); ++j) {
                std::string cell = j > i ? matrix_cell(judged, unplaced_, nodes_[i], nodes_[j]) : "";
                if (!cell.empty() && cell.back() == ' ') {
                    cell.pop_back();  // the terminal's alignment space
                }
                row.push_back(cell);
            }
            file_.set_row(i, row);
        }
        std::vector<std::string> notes = {matrix_table_title(judged, size_, noun_) + "."};
        // The outlier report in a fenced block, as printed: its lines would otherwise run into one paragraph.
        std::vector<std::string> report_lines;
        if (!measured.empty()) {
            std::istringstream report(format_outlier_report(judged, noun_));
            for (std::string line; std::getline(report, line);) {
                if (!line.empty()) {
                    report_lines.push_back(line);
                }
            }
        }
        file_.set_notes(notes);
        file_.set_block(report_lines);
        file_.save();
    }

    std::vector<std::string> nodes_;
    std::int64_t size_;
    std::string noun_;
    double threshold_;
    MarkdownFile file_;
    std::map<std::size_t, PairRecord> pairs_;
    std::vector<std::pair<std::string, std::string>> unplaced_;
};

}  // namespace

std::unique_ptr<Reporter<MatrixRecord>> matrix_table_reporter(std::ostream &out, std::vector<std::string> nodes,
                                                              std::int64_t size, std::string noun, double threshold)
{
    return std::make_unique<TableReporter>(out, std::move(nodes), size, std::move(noun), threshold);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_csv_reporter(const std::string &path, bool continue_file)
{
    return std::make_unique<CsvReporter>(path, continue_file);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_markdown_reporter(const std::string &path,
                                                                 std::vector<std::string> nodes, std::int64_t size,
                                                                 std::string noun, double threshold)
{
    return std::make_unique<MarkdownReporter>(path, std::move(nodes), size, std::move(noun), threshold);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_json_reporter(const std::string &path, double threshold)
{
    return std::make_unique<JsonReporter>(path, threshold);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_summary_reporter(const std::string &path, double threshold)
{
    return std::make_unique<SummaryReporter>(path, threshold);
}

}  // namespace sweep
