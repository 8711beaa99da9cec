#include "files/sweep_record.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sweep {

double bandwidth_mb_s(std::int64_t size, double latency_us)
{
    return latency_us > 0.0 ? static_cast<double>(size) / latency_us : 0.0;
}

const std::vector<std::string> &sweep_csv_header()
{
    static const std::vector<std::string> header = {
        "label",     "size_bytes", "runs",      "failures",   "loop",        "skip",           "min_us",
        "median_us", "max_us",     "ci_low_us", "ci_high_us", "ci_coverage", "bandwidth_mb_s",
    };
    return header;
}

namespace {

std::string figure(double value)
{
    return fmt::format("{:.6f}", value);
}

}  // namespace

std::vector<std::string> to_csv_row(const SizeRecord &record)
{
    const Summary &s = record.summary;
    std::vector<std::string> row = {record.label,
                                    std::to_string(record.size),
                                    std::to_string(s.count),
                                    std::to_string(record.failures),
                                    std::to_string(record.loop),
                                    std::to_string(record.skip)};
    if (s.count == 0) {
        row.resize(sweep_csv_header().size());
        return row;
    }
    for (double value : {s.min, s.median, s.max, s.ci_low, s.ci_high}) {
        row.push_back(figure(value));
    }
    row.push_back(fmt::format("{:.6f}", s.ci_coverage));
    row.push_back(fmt::format("{:.3f}", bandwidth_mb_s(record.size, s.median)));
    return row;
}

std::vector<SavedSize> read_sweep_csv(const std::string &path)
{
    const CsvTable table = read_csv(path);
    const std::size_t label = table.column("label");
    const std::size_t size = table.column("size_bytes");
    const std::size_t runs = table.column("runs");
    const std::size_t min = table.column("min_us");
    const std::size_t median = table.column("median_us");
    const std::size_t max = table.column("max_us");
    const std::size_t low = table.column("ci_low_us");
    const std::size_t high = table.column("ci_high_us");
    const std::size_t coverage = table.column("ci_coverage");

    std::vector<SavedSize> sizes;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        SavedSize saved;
        saved.line = table.lines[r];
        saved.label = table.rows[r][label];
        const double bytes = table.number(r, size);
        if (bytes < 0 || bytes != std::floor(bytes)) {
            throw InputError(path, saved.line, fmt::format("'{}' is not a message size", table.rows[r][size]));
        }
        saved.size = static_cast<std::int64_t>(bytes);
        const double count = table.number(r, runs);
        if (count < 0 || count != std::floor(count)) {
            throw InputError(path, saved.line, fmt::format("'{}' is not a number of runs", table.rows[r][runs]));
        }
        saved.summary.count = static_cast<std::size_t>(count);
        if (saved.summary.count == 0) {
            continue;  // a size whose runs all failed
        }
        saved.summary.min = table.number(r, min);
        saved.summary.median = table.number(r, median);
        saved.summary.max = table.number(r, max);
        saved.summary.ci_low = table.number(r, low);
        saved.summary.ci_high = table.number(r, high);
        saved.summary.ci_coverage = table.number(r, coverage);
        if (!(saved.summary.min <= saved.summary.median && saved.summary.median <= saved.summary.max)) {
            throw InputError(path, saved.line, "min, median and max are out of order");
        }
        sizes.push_back(saved);
    }
    return sizes;
}

nlohmann::json to_json(const SizeRecord &record)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const RunRecord &run : record.runs) {
        nlohmann::json item = {{"run", run.index}, {"wall_s", run.result.wall.count()}};
        if (run.result.ok()) {
            item["latency_us"] = run.result.latency_us;
            if (run.result.ended_after_result) {
                item["ended_after_result"] = true;
            }
        } else {
            item["failure"] = to_string(run.result.status);
            item["reason"] = run.result.reason;
            item["command"] = run.result.command;
            item["stderr"] = run.result.stderr_text;
        }
        runs.push_back(item);
    }
    nlohmann::json item = {{"label", record.label}, {"size_bytes", record.size},
                           {"loop", record.loop},   {"skip", record.skip},
                           {"runs", runs},          {"failures", record.failures}};
    const Summary &s = record.summary;
    if (s.count > 0) {
        item["summary"] = {{"count", s.count},
                           {"min_us", s.min},
                           {"median_us", s.median},
                           {"max_us", s.max},
                           {"ci_low_us", s.ci_low},
                           {"ci_high_us", s.ci_high},
                           {"ci_coverage", s.ci_coverage},
                           {"bandwidth_mb_s", bandwidth_mb_s(record.size, s.median)}};
    }
    return item;
}

}  // namespace sweep
