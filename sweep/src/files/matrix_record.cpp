#include "files/matrix_record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "base/units.hpp"
#include "files/csv.hpp"
#include "files/input_error.hpp"
#include "files/json_file.hpp"
#include "stats/statistics.hpp"

namespace sweep {

const std::vector<std::string> &matrix_csv_header()
{
    static const std::vector<std::string> header{"a", "b", "size_bytes", "loop", "run", "latency_us", "skip"};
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
            fmt::format("{:.6f}", run.latency_us),
            std::to_string(run.skip)};
}

namespace {

// The journal the matrix's JSON reporter keeps beside its document (export/matrix_reporters' journal_path).
std::string journal_file(const std::string &json_path)
{
    return json_path + ".runs";
}

// The records of a matrix's runs, one row per run in the CSV's columns.
std::vector<PairRecord> pair_records(const CsvTable &table)
{
    for (const std::string &name : matrix_csv_header()) {
        if (name != "skip") {
            table.column(name);
        }
    }
    // The skip column may be missing: such a file's runs were all measured with the skip of 10.
    const bool has_skip = std::find(table.header.begin(), table.header.end(), "skip") != table.header.end();
    std::vector<PairRecord> records;
    std::vector<std::vector<std::int64_t>> numbers;  // per record, each run's number
    // Looked up by map, not by a scan of the records and their runs: a file of a large matrix, or of a pair's
    // many runs, reads in a time near its size.
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::size_t> record_of;  // (a, b, size): index
    std::vector<std::map<std::int64_t, std::size_t>> run_of;  // per record, a run's number: its place in runs
    for (std::size_t row = 0; row < table.rows.size(); ++row) {
        const std::size_t line = table.lines[row];
        const std::string &a = table.rows[row][table.column("a")];
        const std::string &b = table.rows[row][table.column("b")];
        if (a.empty() || b.empty() || a == b) {
            throw InputError(table.file, line, fmt::format("'{}' and '{}' are not a pair", a, b));
        }
        const auto size = table.integer(row, table.column("size_bytes"));
        if (size < 0 || size > max_message_size) {
            throw InputError(table.file, line,
                             fmt::format("size {} is not a message size (0 to {} bytes)", size, max_message_size));
        }
        PairRun run{table.integer(row, table.column("loop")), table.number(row, table.column("latency_us")), false,
                    has_skip ? table.integer(row, table.column("skip")) : 10, line};
        // What a run of this tool can be: a loop and a skip the command line takes, a figure above 0.
        if (run.loop < 1 || run.loop > most_loop) {
            throw InputError(table.file, line, fmt::format("loop {} is not a loop from 1 to {}", run.loop, most_loop));
        }
        if (run.skip < 0 || run.skip > most_skip) {
            throw InputError(table.file, line, fmt::format("skip {} is not a skip from 0 to {}", run.skip, most_skip));
        }
        if (!(run.latency_us > 0.0)) {
            throw InputError(
                table.file, line,
                fmt::format("latency {} is not a figure above 0", table.rows[row][table.column("latency_us")]));
        }
        const std::int64_t number = table.integer(row, table.column("run"));
        if (number < 1) {
            throw InputError(table.file, line, fmt::format("run {} is below 1", number));
        }
        if (const auto reversed = record_of.find({b, a, size}); reversed != record_of.end()) {
            throw InputError(table.file, line,
                             fmt::format("pair {},{} is pair {},{} of line {} the other way round", a, b, b, a,
                                         records[reversed->second].runs.front().line));
        }
        const auto [found, added] = record_of.try_emplace({a, b, size}, records.size());
        if (added) {
            records.push_back(PairRecord{a, b, size, {run}});
            numbers.push_back({number});
            run_of.push_back({{number, 0}});
            continue;
        }
        PairRecord &record = records[found->second];
        const auto [twice, first] = run_of[found->second].try_emplace(number, record.runs.size());
        if (!first) {
            throw InputError(table.file, line,
                             fmt::format("run {} of pair {},{} is in the file twice (line {} too)", number, a, b,
                                         record.runs[twice->second].line));
        }
        record.runs.push_back(run);
        numbers[found->second].push_back(number);
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Runs numbered 1..n in some order: sorted by their numbers, they must leave no gap.
        std::vector<std::size_t> order(records[i].runs.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        std::sort(order.begin(), order.end(),
                  [&](std::size_t x, std::size_t y) { return numbers[i][x] < numbers[i][y]; });
        std::vector<PairRun> sorted;
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (numbers[i][order[k]] != static_cast<std::int64_t>(k) + 1) {
                throw InputError(table.file, records[i].runs[order[k]].line,
                                 fmt::format("run {} of pair {},{} where run {} is missing", numbers[i][order[k]],
                                             records[i].a, records[i].b, k + 1));
            }
            sorted.push_back(records[i].runs[order[k]]);
        }
        records[i].runs = std::move(sorted);
    }
    return records;
}

// A run of the JSON as the CSV's row, for pair_records to read alike.
std::vector<std::string> json_run_row(const nlohmann::json &run)
{
    const auto field = [&](const char *name) -> std::string {
        const nlohmann::json &value = run.at(name);
        if (value.is_string()) {
            return value.get<std::string>();
        }
        if (value.is_number_float()) {
            return fmt::format("{}", value.get<double>());
        }
        if (value.is_number()) {
            return std::to_string(value.get<std::int64_t>());
        }
        throw std::invalid_argument(fmt::format("{} is neither a number nor a name", name));
    };
    return {field("a"), field("b"), field("size"), field("loop"), field("run"), field("latency_us"), field("skip")};
}

}  // namespace

std::vector<PairRecord> read_matrix_csv(const std::string &path)
{
    return pair_records(read_csv(path));
}

ResumedMatrix read_matrix_json(const std::string &path)
{
    ResumedMatrix saved;
    saved.document = read_json(path);
    const nlohmann::json &d = saved.document;
    if (!d.is_object() || !d.contains("tool") || d["tool"] != "latency-sweep matrix" || !d.contains("options") ||
        !d["options"].is_object() || !d.contains("runs") || !d["runs"].is_array()) {
        throw InputError(path, 0, "not the JSON of a latency-sweep matrix (no tool, options or runs)");
    }
    CsvTable table;
    table.file = path;
    table.header = matrix_csv_header();
    std::map<std::string, nlohmann::json> seen;  // a, b, size and run of each run taken: the run
    const auto take = [&](const nlohmann::json &run, std::size_t place, const std::string &where) {
        std::vector<std::string> row;
        try {
            row = json_run_row(run);
        } catch (const std::exception &error) {
            throw InputError(path, 0, fmt::format("{}: not a run of a matrix: {}", where, error.what()));
        }
        const std::string key = row[0] + '\n' + row[1] + '\n' + row[2] + '\n' + row[4];
        if (seen.emplace(key, run).second) {
            table.rows.push_back(row);
            table.lines.push_back(place);
        }
    };
    for (std::size_t i = 0; i < d["runs"].size(); ++i) {
        take(d["runs"][i], i + 1, fmt::format("runs[{}]", i));
    }
    // The journal's runs: those measured since the document was last rewritten.
    std::ifstream journal(journal_file(path));
    std::size_t line_number = 0;
    for (std::string line; std::getline(journal, line);) {
        ++line_number;
        const nlohmann::json run = nlohmann::json::parse(line, nullptr, false);
        if (run.is_discarded()) {
            if (journal.peek() == std::char_traits<char>::eof()) {
                break;  // the last line, cut short when the tool was killed while writing it
            }
            throw InputError(journal_file(path), line_number, "not a run of a matrix");
        }
        take(run, d["runs"].size() + line_number, fmt::format("{} line {}", journal_file(path), line_number));
    }
    saved.pairs = pair_records(table);
    // What the CSV's columns do not hold, kept as measured: where each run was in the schedule, and whether its job
    // was ended after its result line (a file that says otherwise, or nonsense, just does not say).
    for (PairRecord &pair : saved.pairs) {
        for (std::size_t k = 0; k < pair.runs.size(); ++k) {
            const auto found =
                seen.find(pair.a + '\n' + pair.b + '\n' + std::to_string(pair.size) + '\n' + std::to_string(k + 1));
            if (found == seen.end()) {
                continue;  // its numbers spelt otherwise ("01"): read, but not looked up again
            }
            const nlohmann::json &run = found->second;
            const auto place = [&](const char *key) {
                const nlohmann::json value = run.value(key, nlohmann::json());
                return value.is_number_integer() && value.get<std::int64_t>() >= 1 &&
                               value.get<std::int64_t>() <= std::numeric_limits<int>::max()
                           ? static_cast<int>(value.get<std::int64_t>())
                           : 0;
            };
            if (place("pass") > 0 && place("round") > 0) {
                pair.runs[k].pass = place("pass");
                pair.runs[k].round = place("round");
            }
            pair.runs[k].ended_after_result = run.value("ended_after_result", nlohmann::json()) == true;
        }
    }
    return saved;
}

bool is_json_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return c == '{';
        }
    }
    return false;
}

bool is_matrix_file(const std::string &path)
{
    if (is_json_file(path)) {
        try {
            const nlohmann::json document = read_json(path);
            return document.is_object() && holds_text(document, "tool", "latency-sweep matrix");
        } catch (const std::exception &) {
            return false;
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    return first.rfind("a,b,size_bytes", 0) == 0;
}

std::vector<PairRecord> read_matrix_runs(const std::string &path)
{
    return is_json_file(path) ? read_matrix_json(path).pairs : read_matrix_csv(path);
}

std::int64_t take_resumed_runs(const std::string &path, const MatrixMeasure &measure, std::vector<PairRecord> &pairs)
{
    const auto measured_otherwise = [&](std::size_t line, const std::string &was, const std::string &other,
                                        const std::string &now, const std::string &advice) {
        return InputError(path, line, fmt::format("measured with {}, but {} has {}: {}", was, other, now, advice));
    };
    const std::string resume_alike = "resume it with the same settings, or start a new file";
    std::int64_t loop = 0;
    std::size_t loop_line = 0;
    for (const PairRecord &earlier : read_matrix_runs(path)) {
        if (earlier.size != measure.size) {
            throw measured_otherwise(earlier.runs.front().line, fmt::format("--sizes {}", earlier.size), "this matrix",
                                     fmt::format("--sizes {}", measure.size), resume_alike);
        }
        for (const PairRun &run : earlier.runs) {
            if (run.skip != measure.skip) {
                throw measured_otherwise(run.line, fmt::format("a skip of {}", run.skip), "this matrix",
                                         fmt::format("a skip of {}", measure.skip), resume_alike);
            }
            if (measure.loop && run.loop != *measure.loop) {
                throw measured_otherwise(run.line, fmt::format("--loop {}", run.loop), "this matrix",
                                         fmt::format("--loop {}", *measure.loop), resume_alike);
            }
            if (!measure.loop && loop != 0 && run.loop != loop) {
                throw measured_otherwise(run.line, fmt::format("--loop {}", run.loop),
                                         fmt::format("line {}", loop_line), fmt::format("--loop {}", loop),
                                         "one matrix measures every pair alike");
            }
            if (loop == 0) {
                loop_line = run.line;
            }
            loop = run.loop;
        }
        if (static_cast<int>(earlier.runs.size()) > measure.repeats) {
            throw InputError(path, earlier.runs[static_cast<std::size_t>(measure.repeats)].line,
                             fmt::format("pair {},{} has {} runs, beyond --repeats {}", earlier.a, earlier.b,
                                         earlier.runs.size(), measure.repeats));
        }
        for (PairRecord &pair : pairs) {
            if ((pair.a == earlier.a && pair.b == earlier.b) || (pair.a == earlier.b && pair.b == earlier.a)) {
                pair.runs = earlier.runs;
            }
        }
    }
    return loop;
}

nlohmann::json run_json(const PairRecord &record, std::size_t run_index)
{
    const PairRun &run = record.runs.at(run_index);
    nlohmann::json item = {
        {"a", record.a},    {"b", record.b},        {"size", record.size},         {"loop", run.loop},
        {"skip", run.skip}, {"run", run_index + 1}, {"latency_us", run.latency_us}};
    if (run.ended_after_result) {
        item["ended_after_result"] = true;
    }
    if (run.round > 0) {
        item["pass"] = run.pass;
        item["round"] = run.round;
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
