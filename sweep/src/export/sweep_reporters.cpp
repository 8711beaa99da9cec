#include "export/sweep_reporters.hpp"

#include "base/units.hpp"
#include "export/terminal.hpp"
#include "files/csv.hpp"
#include "files/json_file.hpp"

#include <fmt/format.h>

namespace sweep {
namespace {

std::vector<Column> table_columns(double coverage)
{
    return {{"size", 7, true},
            {"min us", 10, true},
            {"median us", 10, true},
            {"max us", 10, true},
            {fmt::format("median CI ({:.2f}%)", coverage * 100.0), 24, true},
            {"MB/s", 10, true},
            {"runs", 4, true}};
}

std::vector<std::string> table_row(const SizeRecord &record)
{
    const Summary &s = record.summary;
    const std::string runs =
        record.failures > 0 ? fmt::format("{} ({} failed)", s.count, record.failures) : std::to_string(s.count);
    if (s.count == 0) {
        return {format_size(record.size), "-", "-", "-", "-", "-", runs};
    }
    return {format_size(record.size),
            fixed(s.min, 3),
            fixed(s.median, 3),
            fixed(s.max, 3),
            fmt::format("[{}, {}]", fixed(s.ci_low, 3), fixed(s.ci_high, 3)),
            fixed(bandwidth_mb_s(record.size, s.median), 1),
            runs};
}

class TableReporter final : public Reporter<SizeRecord> {
public:
    TableReporter(std::ostream &out, int repeats)
        : table_(out, table_columns(median_interval(static_cast<std::size_t>(repeats)).coverage))
    {}
    void begin(const nlohmann::json &) override { table_.header(); }
    void add(const SizeRecord &record) override { table_.row(table_row(record)); }
    void finish(const std::string &) override {}

private:
    StreamTable table_;
};

class CsvReporter final : public Reporter<SizeRecord> {
public:
    explicit CsvReporter(const std::string &path) : writer_(path, sweep_csv_header()) {}
    void begin(const nlohmann::json &) override {}
    void add(const SizeRecord &record) override { writer_.row(to_csv_row(record)); }
    void finish(const std::string &) override {}
    std::string file() const override { return writer_.path(); }

private:
    CsvWriter writer_;
};

class JsonReporter final : public Reporter<SizeRecord> {
public:
    explicit JsonReporter(const std::string &path) : path_(path), file_(path, nlohmann::json::object()) {}
    void begin(const nlohmann::json &context) override
    {
        nlohmann::json document = context;
        document["sizes"] = nlohmann::json::array();
        document["status"] = "running";
        file_ = JsonFile(path_, document);
    }
    void add(const SizeRecord &record) override { file_.append("sizes", to_json(record)); }
    void finish(const std::string &status) override { file_.set("status", status); }
    std::string file() const override { return path_; }

private:
    std::string path_;
    JsonFile file_;
};

}  // namespace

std::unique_ptr<Reporter<SizeRecord>> sweep_table_reporter(std::ostream &out, int repeats)
{
    return std::make_unique<TableReporter>(out, repeats);
}

std::unique_ptr<Reporter<SizeRecord>> sweep_csv_reporter(const std::string &path)
{
    return std::make_unique<CsvReporter>(path);
}

std::unique_ptr<Reporter<SizeRecord>> sweep_json_reporter(const std::string &path)
{
    return std::make_unique<JsonReporter>(path);
}

}  // namespace sweep
