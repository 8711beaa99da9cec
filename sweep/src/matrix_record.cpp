/*
 * Writes a pair's runs as CSV rows or JSON and groups such rows back into records. Reading parses
 * each row strictly, finds the record with the same a, b and size or appends one, and adds the
 * row's latency to it. The run column is written but its value isn't read back, so the order of
 * the rows sets the order of the runs.
 */
#include "matrix_record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "csv.hpp"
#include "statistics.hpp"

namespace sweep {
namespace {

template <typename Number>
Number parse_field(const CsvTable &table, std::size_t row, const std::string &column) {
    const std::string &text = table.rows[row][table.column(column)];
    Number value{};
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be consumed: "12x" stops at the x, and "1.5" read as an integer stops
    // at the point, so both throw.
    if (text.empty() || error != std::errc() || stop != text.data() + text.size())
        throw InputError(table.file, table.lines[row], fmt::format("{} '{}' is not a number", column, text));
    return value;
}

}  // namespace

double PairRecord::median_us() const { return median_of(latencies_us); }

const std::vector<std::string> &matrix_csv_header() {
    static const std::vector<std::string> header{"a", "b", "size_bytes", "loop", "run", "latency_us"};
    return header;
}

std::vector<std::vector<std::string>> to_csv_rows(const PairRecord &record) {
    std::vector<std::vector<std::string>> rows;
    // A record without runs gives no rows, so its pair is absent when the file is read back.
    for (std::size_t run = 0; run < record.latencies_us.size(); ++run)
        rows.push_back({record.a, record.b, std::to_string(record.size), std::to_string(record.loop),
                        std::to_string(run + 1), fmt::format("{:.6f}", record.latencies_us[run])});
    return rows;
}

std::vector<PairRecord> read_matrix_csv(const std::string &path) {
    const CsvTable table = read_csv(path);
    // Looks up every column before the first row, so the header is gone through even when the
    // table has no rows.
    for (const std::string &name : matrix_csv_header()) table.column(name);
    std::vector<PairRecord> records;
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
        const std::string &a = table.rows[row][table.column("a")];
        const std::string &b = table.rows[row][table.column("b")];
        if (a.empty() || b.empty() || a == b)
            throw InputError(table.file, table.lines[row], fmt::format("'{}' and '{}' are not a pair", a, b));
        const auto size = parse_field<std::int64_t>(table, row, "size_bytes");
        // The order of the names counts here: (a, b) and (b, a) become separate records, as do two
        // sizes of one pair.
        const auto found = std::find_if(records.begin(), records.end(), [&](const PairRecord &record) {
            return record.a == a && record.b == b && record.size == size;
        });
        // The reference is used only within this iteration, as a later emplace_back may move the
        // records.
        PairRecord &record =
            found != records.end() ? *found : records.emplace_back(PairRecord{a, b, size, 0, {}});
        record.loop = parse_field<std::int64_t>(table, row, "loop");
        record.latencies_us.push_back(parse_field<double>(table, row, "latency_us"));
    }
    return records;
}

nlohmann::json to_json(const PairRecord &record) {
    return {{"a", record.a},
            {"b", record.b},
            {"size", record.size},
            {"loop", record.loop},
            {"median_us", record.median_us()},
            {"runs_us", record.latencies_us}};
}

}  // namespace sweep
