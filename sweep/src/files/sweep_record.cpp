/*
 * Writes each size of a sweep as a CSV row and as a JSON item, and reads both forms back with
 * checks. Rows are built by position, so the header functions and the to_csv_row functions have to
 * change together, while read_sweep_csv finds its columns by name. On the JSON side,
 * read_sweep_json_sizes checks the sizes and their runs one by one, and read_resumable_sweep calls
 * it and then holds the result against the options recorded in the same document. Content these
 * checks refuse is reported as an InputError with the path and the line or the place in the JSON.
 */
#include "files/sweep_record.hpp"

#include "base/units.hpp"
#include "files/figures_json.hpp"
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

const std::vector<std::string> &sweep_csv_header(bool tails)
{
    // Built once, on the first call, by appending to the plain header, so read_sweep_csv can use
    // the plain header's size as the index of the first tail name. A key of "99" would give
    // "p99_us", while "max" gives "pmax_us".
    static const std::vector<std::string> with_tails = [] {
        std::vector<std::string> header = sweep_csv_header();
        header.push_back("round_trips");
        for (const std::string &key : tail_keys()) {
            header.push_back(key == "max" ? "pmax_us" : "p" + key + "_us");
        }
        return header;
    }();
    return tails ? with_tails : sweep_csv_header();
}

namespace {

std::string figure(double value)
{
    return fmt::format("{:.6f}", value);
}

std::string joined(const Levels &levels, bool shares)
{
    std::string text;
    // Both columns follow the same level order, so the nth share belongs to the nth median. Shares
    // of 0.75 and 0.25 give "0.750;0.250".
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
                                    std::to_string(record.failures()),
                                    std::to_string(record.loop),
                                    std::to_string(record.skip)};
    // The seven columns from min_us to bandwidth_mb_s have no value when the count is 0. Growing
    // the six cells to 13 leaves them blank and keeps repeats in its own column, so a column added
    // among them changes this number too.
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
    // Blank means too few runs to tell, which differs from 0, where there were enough runs but no
    // level was found.
    row.push_back(found.too_few ? "" : std::to_string(found.levels.size()));
    row.push_back(joined(found, false));
    row.push_back(joined(found, true));
    row.push_back(s.count == 0 ? "" : figure(s.mean));
    row.push_back(s.count == 0 ? "" : figure(s.stddev));
    return row;
}

std::vector<std::string> to_csv_row(const SizeRecord &record, bool tails)
{
    std::vector<std::string> row = to_csv_row(record);
    if (!tails) {
        return row;
    }
    const std::optional<RoundTripTails> found = record.tails();
    // A size without tails still gets blank cells, one for the count and one for each point, so
    // that the row stays as wide as the header with tails.
    row.push_back(found ? std::to_string(found->count) : "");
    for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
        row.push_back(found ? fmt::format("{:.3f}", found->one_way_us[i]) : "");
    }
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
    // The tails' columns, when the sweep timed each round trip: all seven, in their order.
    std::optional<std::size_t> tail_columns;
    const std::vector<std::string> &tail_header = sweep_csv_header(true);
    const std::size_t plain = sweep_csv_header().size();
    if (const auto at = std::find(table.header.begin(), table.header.end(), tail_header[plain]);
        at != table.header.end()) {
        const auto first = static_cast<std::size_t>(at - table.header.begin());
        for (std::size_t i = plain; i < tail_header.size(); ++i) {
            // The cells are later read by their offset from the first tail column, so each name
            // must stand at its own offset: with round_trips at index 19, the next tail column has
            // to be at 20.
            if (table.column(tail_header[i]) != first + (i - plain)) {
                throw InputError(path, 1, fmt::format("column {} is out of its place", tail_header[i]));
            }
        }
        tail_columns = first;
    }

    // Returns the cell's number; 0 passes, and a value below it is refused with the row's own
    // line.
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
        // Comes before the test for a count of 0, so a size listed twice is refused even when one
        // of its rows has no figures.
        if (!seen.insert(saved.size).second) {
            throw InputError(path, saved.line, fmt::format("size {} is in the file twice", format_size(saved.size)));
        }
        const std::int64_t count = table.integer(r, runs);
        if (count < 0) {
            throw InputError(path, saved.line, fmt::format("'{}' is not a number of runs", table.rows[r][runs]));
        }
        saved.summary.count = static_cast<std::size_t>(count);
        // to_csv_row leaves the figures of such a row blank, so the row is passed over before they
        // are parsed, and the size is absent from the result.
        if (saved.summary.count == 0) {
            continue;  // a size whose runs all failed
        }
        saved.summary.min = positive(r, min);
        saved.summary.median = positive(r, median);
        saved.summary.max = positive(r, max);
        saved.summary.ci_low = positive(r, low);
        saved.summary.ci_high = positive(r, high);
        saved.summary.ci_coverage = positive(r, coverage);
        // Written as a negated chain so that a NaN, for which these comparisons are false, is
        // refused as well.
        if (!(saved.summary.min <= saved.summary.median && saved.summary.median <= saved.summary.max)) {
            throw InputError(path, saved.line, "min, median and max are out of order");
        }
        if (!(saved.summary.ci_low <= saved.summary.median && saved.summary.median <= saved.summary.ci_high)) {
            throw InputError(path, saved.line, "the median's interval does not hold the median");
        }
        if (saved.summary.ci_coverage > 1.0) {
            throw InputError(path, saved.line, "ci_coverage is above 1");
        }
        // The columns can exist while this size has no tails; a blank count marks that, and its
        // percentile cells are then not read.
        if (tail_columns && !table.rows[r][*tail_columns].empty()) {
            RoundTripTails tails;
            tails.count = table.integer(r, *tail_columns);
            if (tails.count < 1) {
                throw InputError(path, saved.line,
                                 fmt::format("'{}' is not a count of round trips", table.rows[r][*tail_columns]));
            }
            for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
                tails.one_way_us[i] = positive(r, *tail_columns + 1 + i);
                // Equal neighbours pass and only a drop is refused, as a higher percentile cannot
                // lie below a lower one: 2.100 followed by 2.050 fails.
                if (i > 0 && tails.one_way_us[i] < tails.one_way_us[i - 1]) {
                    throw InputError(
                        path, saved.line,
                        fmt::format("{} is below the percentile before it", table.header[*tail_columns + 1 + i]));
                }
            }
            saved.tails = tails;
        }
        sizes.push_back(saved);
    }
    return sizes;
}

nlohmann::json to_json(const SizeRecord &record)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const RunRecord &run : record.runs) {
        nlohmann::json item = run_json(run);
        // The number is written beside the run's own fields because read_sweep_json_sizes uses it
        // to find duplicates and read_resumable_sweep to find gaps.
        item["run"] = run.index;
        runs.push_back(item);
    }
    nlohmann::json item = {{"label", record.label},        {"size_bytes", record.size}, {"loop", record.loop},
                           {"skip", record.skip},          {"repeats", record.repeats}, {"runs", runs},
                           {"failures", record.failures()}};
    const Levels &found = record.levels;
    // "found" is null when the runs were too few, the counterpart of the blank levels cell in the
    // CSV.
    item["levels"] = {{"too_few_runs", found.too_few},
                      {"found", found.too_few ? nlohmann::json() : nlohmann::json(found.levels.size())},
                      {"levels", level_list_json(found)},
                      {"strays_us", found.strays}};
    const Summary &s = record.summary;
    if (s.count > 0) {
        nlohmann::json summary = summary_json(s);
        summary["mean_us"] = s.mean;
        summary["stddev_us"] = s.stddev;
        summary["bandwidth_mb_s"] = bandwidth_mb_s(record.size, s.median);
        item["summary"] = summary;
    }
    if (const std::optional<RoundTripTails> tails = record.tails()) {
        add_tails(item, *tails);
    }
    return item;
}

std::vector<SweepJsonSize> read_sweep_json_sizes(const nlohmann::json &document, const std::string &path)
{
    if (!document.is_object() || !document.contains("sizes") || !document["sizes"].is_array()) {
        throw InputError(path, 0, "no \"sizes\" array: not a sweep's JSON");
    }
    // Another verb's file: an ab file's sizes hold both sides' runs, which read as one sweep would mix them.
    if (document.contains("verb") || (document.contains("tool") && document["tool"] != "latency-sweep")) {
        // A document with neither key gets past this test; when both are there, the message names
        // the verb.
        const nlohmann::json &name = document.contains("verb") ? document["verb"] : document["tool"];
        throw InputError(path, 0,
                         fmt::format("the file of '{}', not a sweep of run",
                                     name.is_string() ? name.get<std::string>() : json_text(name)));
    }
    std::vector<SweepJsonSize> sizes;
    std::set<std::int64_t> seen;
    for (const nlohmann::json &item : document["sizes"]) {
        SweepJsonSize read;
        read.place = sizes.size();
        const std::string where = fmt::format("sizes[{}]", read.place);
        // There is no line to name within parsed JSON, so 0 is passed and the message carries the
        // place instead, such as sizes[3].
        const auto bad = [&](const std::string &place, const std::string &what) {
            return InputError(path, 0, place + ": " + what);
        };
        // A whole number of 2^63 or more turns negative in the conversion to 64 signed bits, so it
        // fails the test below zero here.
        if (!item.is_object() || !item.contains("size_bytes") || !item["size_bytes"].is_number_integer() ||
            item["size_bytes"].get<std::int64_t>() < 0) {
            throw bad(where, fmt::format("a size without a valid size_bytes: {}", item.dump()));
        }
        read.size = item["size_bytes"].get<std::int64_t>();
        // The checks a CSV's sizes get (read_sweep_csv).
        if (read.size > max_message_size) {
            throw bad(where,
                      fmt::format("size_bytes {} is not a message size (0 to {} bytes)", read.size, max_message_size));
        }
        if (!seen.insert(read.size).second) {
            throw bad(where, fmt::format("size {} is in the file twice", format_size(read.size)));
        }
        // A label that is not a string throws the JSON library's exception and not an InputError;
        // read_resumable_sweep converts it, and another caller has to expect it.
        if (item.contains("label")) {
            read.label = item["label"].get<std::string>();
        }
        if (item.contains("loop")) {
            read.loop = item["loop"].get<std::int64_t>();
        }
        // A size without runs is read as having an empty list, while a value of another type gets
        // through this line and is refused below.
        const nlohmann::json runs = item.value("runs", nlohmann::json::array());
        const std::string of_size = fmt::format("{} ({})", where, format_size(read.size));
        try {
            read.tails = tails_from_json(item);
        } catch (const std::invalid_argument &error) {
            throw bad(of_size, error.what());
        }
        if (!runs.is_array()) {
            throw bad(of_size, "its runs are not an array");
        }
        std::set<int> numbers;
        for (const nlohmann::json &run : runs) {
            if (!run.is_object()) {
                throw bad(of_size, fmt::format("a run that is not an object: {}", run.dump()));
            }
            RunRecord record;
            // A run without a number takes its position counted from 1, so the third gets 3. That
            // default can collide with a number given earlier: a first run marked 2 followed by an
            // unnumbered one is refused as a duplicate.
            record.index = run.value("run", static_cast<int>(read.runs.size()) + 1);
            const std::string which = fmt::format("{} run {}", of_size, record.index);
            if (!numbers.insert(record.index).second) {
                throw bad(which, "the run is in the file twice");
            }
            try {
                // Assigns only the Run part of the record, so the index set above stays. The
                // size's loop is handed along, or 0 when the size has none.
                static_cast<Run &>(record) = run_from_json(run, read.loop.value_or(0));
            } catch (const std::invalid_argument &error) {
                throw bad(which, error.what());
            }
            // Turns false at the first run without a start time and stays false for this size.
            read.starts_recorded = read.starts_recorded && run_start_s(run).has_value();
            read.runs.push_back(record);
        }
        sizes.push_back(std::move(read));
    }
    return sizes;
}

ResumedSweep read_resumable_sweep(const std::string &path)
{
    ResumedSweep saved;
    saved.document = read_json(path);
    const nlohmann::json &d = saved.document;
    const auto bad = [&](const std::string &where, const std::string &what) {
        return InputError(path, 0, where.empty() ? what : where + ": " + what);
    };
    // Two kinds of error leave this block: bad() makes an InputError, which passes the handler at
    // the end untouched, while at() and get() throw the JSON library's exceptions, which the
    // handler rewrites as an InputError with the path.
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
        // A size listed twice would have two slots, and the search below finds only the first of
        // them.
        std::set<std::int64_t> distinct(saved.sizes.begin(), saved.sizes.end());
        if (distinct.size() != saved.sizes.size()) {
            throw bad("options", "a size is listed twice");
        }
        // runs and loops run parallel to the sizes in the options, each filled at the index its
        // size has there. A size the document has no item for keeps an empty list and a loop of 0.
        saved.runs.assign(saved.sizes.size(), {});
        saved.loops.assign(saved.sizes.size(), 0);
        for (SweepJsonSize &item : read_sweep_json_sizes(d, path)) {
            const std::string where = fmt::format("sizes[{}]", item.place);
            const auto at = std::find(saved.sizes.begin(), saved.sizes.end(), item.size);
            if (at == saved.sizes.end()) {
                throw bad(where, fmt::format("size {} is not one of the sweep's sizes", item.size));
            }
            // read_sweep_json_sizes accepts a size without a loop; here one is required.
            if (!item.loop) {
                throw bad(where, "no loop");
            }
            if (*item.loop < 0 || *item.loop > most_loop) {
                throw bad(where, fmt::format("its loop {} is not a loop from 1 to {}", *item.loop, most_loop));
            }
            const auto k = static_cast<std::size_t>(at - saved.sizes.begin());
            saved.loops[k] = *item.loop;
            for (const RunRecord &run : item.runs) {
                const std::string which = fmt::format("{} ({}) run {}", where, format_size(item.size), run.index);
                if (run.index < 1 || run.index > saved.repeats) {
                    throw bad(which, fmt::format("beyond the sweep's {} repeats", saved.repeats));
                }
                if (run.loop < 1 || run.loop > most_loop) {
                    throw bad(which, fmt::format("loop {} is not a loop from 1 to {}", run.loop, most_loop));
                }
                // Only a run that is ok has its latency tested. The negated comparison refuses a
                // NaN along with 0 and anything below.
                if (run.result.ok() && !(run.result.latency_us > 0.0)) {
                    throw bad(which, fmt::format("latency {} is not a figure above 0", run.result.latency_us));
                }
            }
            saved.runs[k] = std::move(item.runs);
            // The runs may stand in any order in the document, and the search for gaps below needs
            // them by number.
            std::sort(saved.runs[k].begin(), saved.runs[k].end(),
                      [](const RunRecord &a, const RunRecord &b) { return a.index < b.index; });
            // After the sort, run r + 1 must sit at index r. Runs 1, 2 and 4 fail at r = 2, where
            // 4 is not 3, and run 3 is named as missing. Runs 1 to 3 of 5 repeats pass, since runs
            // lacking at the end are no gap.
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
