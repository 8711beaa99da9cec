#include "files/sweep_record.hpp"

#include "base/units.hpp"
#include "files/job_json.hpp"
#include "files/json_file.hpp"
#include "stats/levels.hpp"
#include "stats/statistics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sweep {

const std::vector<std::string> &sweep_csv_header()
{
    static const std::vector<std::string> header = {
        "label",     "size_bytes", "runs",         "failures",   "loop",        "skip",           "min_us",
        "median_us", "max_us",     "ci_low_us",    "ci_high_us", "ci_coverage", "bandwidth_mb_s", "repeats",
        "levels",    "level_us",   "level_shares", "mean_us",    "stddev_us",
    };
    return header;
}

namespace {

std::string figure(double value)
{
    return fmt::format("{:.6f}", value);
}

std::string joined(const Levels &levels, bool shares)
{
    std::string text;
    for (const Level &level : levels.levels) {
        const std::string one = shares ? fmt::format("{:.3f}", level.share) : figure(level.median);
        text += text.empty() ? one : ";" + one;
    }
    return text;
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
        row.resize(13);
    } else {
        for (double value : {s.min, s.median, s.max, s.ci_low, s.ci_high}) {
            row.push_back(figure(value));
        }
        row.push_back(fmt::format("{:.6f}", s.ci_coverage));
        row.push_back(fmt::format("{:.3f}", bandwidth_mb_s(record.size, s.median)));
    }
    row.push_back(std::to_string(record.repeats));
    const Levels &found = record.levels;
    row.push_back(found.too_few ? "" : std::to_string(found.levels.size()));
    row.push_back(joined(found, false));
    row.push_back(joined(found, true));
    row.push_back(s.count == 0 ? "" : figure(s.mean));
    row.push_back(s.count == 0 ? "" : figure(s.stddev));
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

    const auto positive = [&](std::size_t r, std::size_t column) {
        const double value = table.number(r, column);
        if (value < 0.0) {
            throw InputError(path, table.lines[r],
                             fmt::format("'{}' in column {} is negative", table.rows[r][column], table.header[column]));
        }
        return value;
    };
    std::vector<SavedSize> sizes;
    std::set<std::int64_t> seen;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        SavedSize saved;
        saved.line = table.lines[r];
        saved.label = table.rows[r][label];
        const std::int64_t bytes = table.integer(r, size);
        if (bytes < 0 || bytes > max_message_size) {
            throw InputError(
                path, saved.line,
                fmt::format("'{}' is not a message size (0 to {} bytes)", table.rows[r][size], max_message_size));
        }
        saved.size = bytes;
        if (!seen.insert(saved.size).second) {
            throw InputError(path, saved.line, fmt::format("size {} is in the file twice", format_size(saved.size)));
        }
        const std::int64_t count = table.integer(r, runs);
        if (count < 0) {
            throw InputError(path, saved.line, fmt::format("'{}' is not a number of runs", table.rows[r][runs]));
        }
        saved.summary.count = static_cast<std::size_t>(count);
        if (saved.summary.count == 0) {
            continue;  // a size whose runs all failed
        }
        saved.summary.min = positive(r, min);
        saved.summary.median = positive(r, median);
        saved.summary.max = positive(r, max);
        saved.summary.ci_low = positive(r, low);
        saved.summary.ci_high = positive(r, high);
        saved.summary.ci_coverage = positive(r, coverage);
        if (!(saved.summary.min <= saved.summary.median && saved.summary.median <= saved.summary.max)) {
            throw InputError(path, saved.line, "min, median and max are out of order");
        }
        if (!(saved.summary.ci_low <= saved.summary.median && saved.summary.median <= saved.summary.ci_high)) {
            throw InputError(path, saved.line, "the median's interval does not hold the median");
        }
        if (saved.summary.ci_coverage > 1.0) {
            throw InputError(path, saved.line, "ci_coverage is above 1");
        }
        sizes.push_back(saved);
    }
    return sizes;
}

nlohmann::json to_json(const SizeRecord &record)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const RunRecord &run : record.runs) {
        nlohmann::json item = {{"run", run.index},
                               {"started_utc", run.started_utc},
                               {"started_s", run.started_s},
                               {"loop", run.loop},
                               {"wall_s", run.result.wall.count()}};
        add_job_outcome(item, run.result);
        runs.push_back(item);
    }
    nlohmann::json item = {{"label", record.label},      {"size_bytes", record.size}, {"loop", record.loop},
                           {"skip", record.skip},        {"repeats", record.repeats}, {"runs", runs},
                           {"failures", record.failures}};
    const Levels &found = record.levels;
    nlohmann::json levels = nlohmann::json::array();
    for (const Level &level : found.levels) {
        levels.push_back({{"median_us", level.median}, {"runs", level.runs}, {"share", level.share}});
    }
    item["levels"] = {{"too_few_runs", found.too_few},
                      {"found", found.too_few ? nlohmann::json() : nlohmann::json(found.levels.size())},
                      {"levels", levels},
                      {"strays_us", found.strays}};
    const Summary &s = record.summary;
    if (s.count > 0) {
        item["summary"] = {{"count", s.count},
                           {"min_us", s.min},
                           {"median_us", s.median},
                           {"mean_us", s.mean},
                           {"stddev_us", s.stddev},
                           {"max_us", s.max},
                           {"ci_low_us", s.ci_low},
                           {"ci_high_us", s.ci_high},
                           {"ci_coverage", s.ci_coverage},
                           {"bandwidth_mb_s", bandwidth_mb_s(record.size, s.median)}};
    }
    return item;
}

ResumedSweep read_resumable_sweep(const std::string &path)
{
    ResumedSweep saved;
    saved.document = read_json(path);
    const nlohmann::json &d = saved.document;
    const auto bad = [&](const std::string &where, const std::string &what) {
        return InputError(path, 0, where.empty() ? what : where + ": " + what);
    };
    try {
        if (!d.is_object() || !holds_text(d, "tool", "latency-sweep") || !d.contains("options") ||
            !d.contains("sizes") || !d["sizes"].is_array()) {
            throw bad("", "not the JSON of a latency-sweep run (no tool, options or sizes)");
        }
        const nlohmann::json &options = d["options"];
        saved.sizes = options.at("sizes").get<std::vector<std::int64_t>>();
        saved.repeats = options.at("repeats").get<int>();
        if (saved.repeats < 1) {
            throw bad("options", "repeats is below 1");
        }
        std::set<std::int64_t> distinct(saved.sizes.begin(), saved.sizes.end());
        if (distinct.size() != saved.sizes.size()) {
            throw bad("options", "a size is listed twice");
        }
        saved.runs.assign(saved.sizes.size(), {});
        saved.loops.assign(saved.sizes.size(), 0);
        std::set<std::int64_t> seen;
        for (std::size_t i = 0; i < d["sizes"].size(); ++i) {
            const nlohmann::json &item = d["sizes"][i];
            const std::string where = fmt::format("sizes[{}]", i);
            const auto size = item.at("size_bytes").get<std::int64_t>();
            const auto at = std::find(saved.sizes.begin(), saved.sizes.end(), size);
            if (at == saved.sizes.end()) {
                throw bad(where, fmt::format("size {} is not one of the sweep's sizes", size));
            }
            if (!seen.insert(size).second) {
                throw bad(where, fmt::format("size {} is in the file twice", format_size(size)));
            }
            const auto k = static_cast<std::size_t>(at - saved.sizes.begin());
            saved.loops[k] = item.at("loop").get<std::int64_t>();
            if (saved.loops[k] < 0) {
                throw bad(where, "its loop is negative");
            }
            std::set<int> numbers;
            for (const nlohmann::json &run : item.at("runs")) {
                RunRecord record;
                record.index = run.at("run").get<int>();
                const std::string which = fmt::format("{} ({}) run {}", where, format_size(size), record.index);
                if (record.index < 1 || record.index > saved.repeats) {
                    throw bad(which, fmt::format("beyond the sweep's {} repeats", saved.repeats));
                }
                if (!numbers.insert(record.index).second) {
                    throw bad(which, "the run is in the file twice");
                }
                record.started_utc = run.value("started_utc", "");
                record.started_s = run.value("started_s", 0.0);
                record.loop = run.value("loop", saved.loops[k]);
                record.result.wall = std::chrono::duration<double>(run.value("wall_s", 0.0));
                if (run.contains("latency_us")) {
                    const nlohmann::json &figure = run["latency_us"];
                    if (!figure.is_number() || !std::isfinite(figure.get<double>()) || figure.get<double>() < 0.0) {
                        throw bad(which, fmt::format("'{}' is not a latency", figure.dump()));
                    }
                    record.result.latency_us = figure.get<double>();
                } else {
                    record.result.status = JobStatus::exit_nonzero;
                    record.result.reason = run.value("reason", "failed");
                    record.result.command = run.value("command", "");
                    record.result.stderr_text = run.value("stderr", "");
                }
                saved.runs[k].push_back(record);
            }
            std::sort(saved.runs[k].begin(), saved.runs[k].end(),
                      [](const RunRecord &a, const RunRecord &b) { return a.index < b.index; });
            for (std::size_t r = 0; r < saved.runs[k].size(); ++r) {
                if (saved.runs[k][r].index != static_cast<int>(r) + 1) {
                    throw bad(where, fmt::format("run {} is missing", r + 1));
                }
            }
        }
    } catch (const nlohmann::json::exception &error) {
        throw InputError(path, 0, fmt::format("not the JSON of a latency-sweep run: {}", error.what()));
    }
    return saved;
}

}  // namespace sweep
