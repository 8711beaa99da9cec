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
        out_ << fmt::format("Median one-way latency in microseconds, {} B, by pair of {}s (x: could not be placed)\n",
                            size_, noun_);
        out_ << format_matrix_table(nodes_, measured, unplaced_);
        if (!measured.empty()) {
            out_ << '\n' << format_outlier_report(find_outliers(measured, threshold_), noun_);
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
        : header_(continued_header(path, continue_file)), writer_(path, header_, continue_file),
          continue_file_(continue_file)
    {}
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override
    {
        // Earlier runs go to a new file too, so that it holds the whole matrix.
        if (record.is_run() && !(record.earlier && continue_file_)) {
            std::vector<std::string> row = to_csv_row(record.pair, record.pair.runs.size() - 1);
            row.resize(header_.size());
            writer_.row(row);
        }
    }
    void finish(const std::string &) override {}
    std::string file() const override { return writer_.path(); }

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

    std::vector<std::string> header_;
    CsvWriter writer_;
    bool continue_file_;
};

// A matrix of a few thousand pairs would otherwise write the document thousands of times.
class JsonReporter final : public Reporter<MatrixRecord> {
public:
    explicit JsonReporter(const std::string &path) : path_(path), file_(path, nlohmann::json::object()) {}
    void begin(const nlohmann::json &context) override
    {
        document_ = context;
        // "running" until the matrix ends, then how it ended, as a sweep's JSON says it.
        document_["status"] = "running";
        document_["runs"] = nlohmann::json::array();
        document_["unplaced"] = nlohmann::json::array();
        document_["failed"] = nlohmann::json::array();
        save();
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
            save();
            return;
        }
        pairs_[record.pair_index] = record.pair;
        nlohmann::json run = run_json(record.pair, record.pair.runs.size() - 1);
        document_["runs"].push_back(run);
        if (record.earlier) {
            unsaved_ = true;  // saved with the first run measured now, or at the end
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
        nlohmann::json summary = nlohmann::json::array();
        for (const PairRecord &pair : measured_pairs(pairs_)) {
            summary.push_back(pair_json(pair));
        }
        document_["pairs"] = summary;
        record_load_at_end(document_);
        save();
        if (journal_) {
            journal_->remove();
            journal_.reset();
        }
    }
    std::string file() const override { return path_; }

private:
    void save()
    {
        file_ = JsonFile(path_, document_);
        unsaved_ = false;
        if (journal_) {
            journal_->clear();  // every run in it is in the document now
        }
        journaled_ = 0;
    }

    std::string path_;
    JsonFile file_;
    nlohmann::json document_;
    std::map<std::size_t, PairRecord> pairs_;
    bool unsaved_ = false;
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
    void begin(const nlohmann::json &context) override
    {
        file_.set_context(markdown_context_line(context));
        save();
    }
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
        for (std::size_t i = 0; i + 1 < nodes_.size(); ++i) {
            std::vector<std::string> row = {nodes_[i]};
            for (std::size_t j = 1; j < nodes_.size(); ++j) {
                std::string cell;
                if (j > i) {
                    const PairRecord *pair = find_pair(measured, nodes_[i], nodes_[j]);
                    const bool unplaced = std::any_of(unplaced_.begin(), unplaced_.end(), [&](const auto &p) {
                        return (p.first == nodes_[i] && p.second == nodes_[j]) ||
                               (p.first == nodes_[j] && p.second == nodes_[i]);
                    });
                    cell = pair != nullptr ? fmt::format("{:.3f}", pair->median_us()) : unplaced ? "x" : "-";
                }
                row.push_back(cell);
            }
            file_.set_row(i, row);
        }
        std::vector<std::string> notes = {fmt::format(
            "Median one-way latency in microseconds, {} B, by pair of {}s (x: could not be placed).", size_, noun_)};
        // The outlier report in a fenced block, as printed: its lines would otherwise run into one paragraph.
        std::vector<std::string> report_lines;
        if (!measured.empty()) {
            std::istringstream report(format_outlier_report(find_outliers(measured, threshold_), noun_));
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

std::unique_ptr<Reporter<MatrixRecord>> matrix_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

}  // namespace sweep
