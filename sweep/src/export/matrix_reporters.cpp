#include "export/matrix_reporters.hpp"

#include "export/matrix_table.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "stats/outliers.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>

namespace sweep {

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
        if (record.unplaced.empty()) {
            pairs_[record.pair_index] = record.pair;
        } else {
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
        : writer_(path, matrix_csv_header(), continue_file), continue_file_(continue_file)
    {}
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override
    {
        // Earlier runs go to a new file too, so that it holds the whole matrix.
        if (record.unplaced.empty() && !(record.earlier && continue_file_)) {
            writer_.row(to_csv_row(record.pair, record.pair.runs.size() - 1));
        }
    }
    void finish(const std::string &) override {}
    std::string file() const override { return writer_.path(); }

private:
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
        document_["runs"] = nlohmann::json::array();
        document_["unplaced"] = nlohmann::json::array();
        save();
    }
    void add(const MatrixRecord &record) override
    {
        if (!record.unplaced.empty()) {
            document_["unplaced"].push_back({{"a", record.pair.a}, {"b", record.pair.b}, {"why", record.unplaced}});
            save();
            return;
        }
        pairs_[record.pair_index] = record.pair;
        document_["runs"].push_back(run_json(record.pair, record.pair.runs.size() - 1));
        if (record.earlier) {
            unsaved_ = true;  // saved with the first run measured now, or at the end
        } else if (unsaved_ || std::chrono::steady_clock::now() - saved_ >= std::chrono::seconds(1)) {
            save();
        }
    }
    void finish(const std::string &) override
    {
        nlohmann::json summary = nlohmann::json::array();
        for (const PairRecord &pair : measured_pairs(pairs_)) {
            summary.push_back(pair_json(pair));
        }
        document_["pairs"] = summary;
        save();
    }
    std::string file() const override { return path_; }

private:
    void save()
    {
        file_ = JsonFile(path_, document_);
        saved_ = std::chrono::steady_clock::now();
        unsaved_ = false;
    }

    std::string path_;
    JsonFile file_;
    nlohmann::json document_;
    std::map<std::size_t, PairRecord> pairs_;
    std::chrono::steady_clock::time_point saved_;
    bool unsaved_ = false;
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

std::unique_ptr<Reporter<MatrixRecord>> matrix_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

}  // namespace sweep
