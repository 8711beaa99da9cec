#include "files/matrix_record.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "files/csv.hpp"
#include "stats/statistics.hpp"

namespace sweep {
const PairRecord *find_pair(const std::vector<PairRecord> &pairs, const std::string &a, const std::string &b)
{
    for (const PairRecord &pair : pairs) {
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a)) {
            return &pair;
        }
    }
    return nullptr;
}

std::vector<std::pair<std::string, std::string>> unordered_pairs(const std::vector<std::string> &nodes)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            pairs.emplace_back(nodes[i], nodes[j]);
        }
    }
    return pairs;
}

double PairRecord::median_us() const
{
    std::vector<double> figures;
    for (const PairRun &run : runs) {
        figures.push_back(run.latency_us);
    }
    return median_of(figures);
}

const std::vector<std::string> &matrix_csv_header()
{
    static const std::vector<std::string> header{"a", "b", "size_bytes", "loop", "run", "latency_us"};
    return header;
}

std::vector<std::string> to_csv_row(const PairRecord &record, std::size_t run_index)
{
    const PairRun &run = record.runs.at(run_index);
    return {record.a,
            record.b,
            std::to_string(record.size),
            std::to_string(run.loop),
            std::to_string(run_index + 1),
            fmt::format("{:.6f}", run.latency_us)};
}

std::vector<PairRecord> read_matrix_csv(const std::string &path)
{
    const CsvTable table = read_csv(path);
    for (const std::string &name : matrix_csv_header()) {
        table.column(name);
    }
    std::vector<PairRecord> records;
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
        const std::string &a = table.rows[row][table.column("a")];
        const std::string &b = table.rows[row][table.column("b")];
        if (a.empty() || b.empty() || a == b) {
            throw InputError(table.file, table.lines[row], fmt::format("'{}' and '{}' are not a pair", a, b));
        }
        const auto size = table.integer(row, table.column("size_bytes"));
        const PairRun run{table.integer(row, table.column("loop")), table.number(row, table.column("latency_us"))};
        const auto found = std::find_if(records.begin(), records.end(), [&](const PairRecord &record) {
            return record.a == a && record.b == b && record.size == size;
        });
        if (found != records.end()) {
            found->runs.push_back(run);
        } else {
            records.push_back(PairRecord{a, b, size, {run}});
        }
    }
    return records;
}

nlohmann::json run_json(const PairRecord &record, std::size_t run_index)
{
    const PairRun &run = record.runs.at(run_index);
    nlohmann::json item = {{"a", record.a},    {"b", record.b},        {"size", record.size},
                           {"loop", run.loop}, {"run", run_index + 1}, {"latency_us", run.latency_us}};
    if (run.ended_after_result) {
        item["ended_after_result"] = true;
    }
    return item;
}

nlohmann::json pair_json(const PairRecord &record)
{
    return {{"a", record.a},
            {"b", record.b},
            {"size", record.size},
            {"runs", record.runs.size()},
            {"median_us", record.median_us()}};
}

}  // namespace sweep
