/*
 * Turns one measured size into CSV rows or a JSON element, and takes saved files back in by two
 * routes. For drawing, read_ab_file looks at the first character and goes to the JSON reader,
 * which takes the stored comparison as it stands, or to the CSV reader, which pairs the runs by
 * pass and compares them again. For resuming, read_resumable_ab rebuilds full records from the
 * JSON and refuses what it cannot continue from. Writers and readers share key and column names
 * only as string literals, so a renamed one must be changed on both sides.
 */
#include "files/ab_record.hpp"

#include "base/units.hpp"
#include "files/csv.hpp"
#include "files/figures_json.hpp"
#include "files/job_json.hpp"
#include "files/json_file.hpp"
#include "stats/levels.hpp"
#include "stats/paired.hpp"
#include "stats/verdict.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

namespace sweep {

const std::vector<std::string> &ab_csv_header()
{
    // The order here must match the order in which to_csv_rows fills a row. is_ab_file compares a
    // file's first line with these names joined by commas, so adding, renaming or moving a column
    // means that CSVs written earlier are no longer recognised.
    static const std::vector<std::string> header = {"size_bytes", "pass",    "side",        "position",
                                                    "loop",       "skip",    "started_utc", "started_s",
                                                    "latency_us", "failure", "threshold"};
    return header;
}

std::vector<std::vector<std::string>> to_csv_rows(const AbSizeRecord &record)
{
    std::vector<std::vector<std::string>> rows;
    for (const AbRun &run : record.runs) {
        // Threshold and skip belong to the size, yet they are repeated on each row: a CSV has no
        // other place for them, and read_ab_csv needs the threshold to make the comparison again.
        // Exactly one of latency_us and failure is left empty by the ok() tests.
        rows.push_back({std::to_string(record.size), std::to_string(run.pass), side_names[run.side],
                        std::to_string(run.position), std::to_string(run.loop), std::to_string(record.skip),
                        run.started_utc, fmt::format("{:.3f}", run.started_s),
                        run.result.ok() ? fmt::format("{:.6f}", run.result.latency_us) : "",
                        run.result.ok() ? "" : to_string(run.result.status), fmt::format("{:.6f}", record.threshold)});
    }
    return rows;
}

namespace {

nlohmann::json summary_or_null(const Summary &s)
{
    // A side whose runs gave nothing to summarise is written as null, so that a reader cannot take
    // the figures of an empty Summary for measured ones.
    return s.count == 0 ? nlohmann::json(nullptr) : summary_json(s);
}

nlohmann::json levels_json(const Levels &found)
{
    return {{"too_few", found.too_few},
            {"flips", flips(found)},
            {"levels", level_list_json(found)},
            {"strays_us", found.strays},
            {"described", describe(found)}};
}

// The keys are the ones read_ab_json asks for, apart from reason, which it does not read back. The
// verdict is stored as its text and turned into a Change again by change_from.
nlohmann::json comparison_json(const PairedComparison &c)
{
    return {{"pairs", c.pairs},
            {"ratio", c.ratio},
            {"ratio_low", c.ratio_low},
            {"ratio_high", c.ratio_high},
            {"difference_us", c.difference},
            {"difference_low_us", c.difference_low},
            {"difference_high_us", c.difference_high},
            {"coverage", c.coverage},
            {"verdict", to_string(c.verdict)},
            {"reason", c.reason}};
}

// "build/latency with UCX_TLS=tcp, cores 2,3": what a side of an ab JSON's context ran.
std::string side_text(const nlohmann::json &side)
{
    // The key is tested before it is used because operator[] on a const json must not be given a
    // missing key. A side without a latency text gives "", which SavedAb takes as not recorded.
    if (!side.is_object() || !side.contains("latency") || !side["latency"].is_string()) {
        return "";
    }
    std::string text = side["latency"].get<std::string>();
    std::vector<std::string> assignments;
    for (const nlohmann::json &assignment : side.value("environment", nlohmann::json::array())) {
        if (assignment.is_string()) {
            assignments.push_back(assignment.get<std::string>());
        }
    }
    if (!assignments.empty()) {
        text += fmt::format(" with {}", fmt::join(assignments, " "));
    }
    std::vector<std::string> cores;
    // dump() writes a core number as its digits, so the array [2,3] ends as ", cores 2,3". An
    // absent array falls back to an empty one and adds nothing to the text.
    for (const nlohmann::json &core : side.value("cores", nlohmann::json::array())) {
        cores.push_back(core.dump());
    }
    if (!cores.empty()) {
        text += fmt::format(", cores {}", fmt::join(cores, ","));
    }
    return text;
}

SavedAb read_ab_json(const std::string &path)
{
    const nlohmann::json document = read_json(path);
    SavedAb saved;
    // value() throws unless the document is an object. read_ab_file comes here only after seeing
    // '{' as the first character, and a document that starts so can only parse as an object.
    saved.base_side = side_text(document.value("base", nlohmann::json()));
    saved.new_side = side_text(document.value("new", nlohmann::json()));
    // at() throws when a key is missing and get() when a type is wrong. Both arrive in the handler
    // below as one InputError naming the file, so a half-written file is refused as a whole
    // instead of being drawn in part.
    try {
        saved.threshold = document.at("options").at("threshold").get<double>();
        for (const nlohmann::json &item : document.at("sizes")) {
            SavedRatio ratio;
            ratio.size = item.at("size_bytes").get<std::int64_t>();
            const nlohmann::json &c = item.at("comparison");
            ratio.comparison.pairs = c.at("pairs").get<std::size_t>();
            ratio.comparison.ratio = c.at("ratio").get<double>();
            ratio.comparison.ratio_low = c.at("ratio_low").get<double>();
            ratio.comparison.ratio_high = c.at("ratio_high").get<double>();
            ratio.comparison.difference = c.at("difference_us").get<double>();
            ratio.comparison.difference_low = c.at("difference_low_us").get<double>();
            ratio.comparison.difference_high = c.at("difference_high_us").get<double>();
            ratio.comparison.coverage = c.at("coverage").get<double>();
            ratio.comparison.verdict = change_from(c.at("verdict").get<std::string>());
            saved.sizes.push_back(ratio);
        }
    } catch (const nlohmann::json::exception &error) {
        throw InputError(path, 0, fmt::format("not a whole ab file: {}", json_library_text(error)));
    }
    return saved;
}

// Collects the figures by size and pass first and compares afterwards, so the order of the rows
// does not matter and the sizes come out in ascending order.
SavedAb read_ab_csv(const std::string &path)
{
    const CsvTable table = read_csv(path);
    const std::size_t size = table.column("size_bytes");
    const std::size_t pass = table.column("pass");
    const std::size_t side = table.column("side");
    const std::size_t latency = table.column("latency_us");
    const std::size_t threshold = table.column("threshold");
    // Per size, per pass: the two sides' figures (0: not measured or failed).
    std::map<std::int64_t, std::map<std::int64_t, Pair>> passes;
    SavedAb saved;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string &name = table.rows[r][side];
        if (name != side_names[base_side] && name != side_names[new_side]) {
            throw InputError(path, table.lines[r], fmt::format("'{}' is not a side (base or new)", name));
        }
        // Each row overwrites the threshold, so the last row's value is the one used for all the
        // comparisons below.
        saved.threshold = table.number(r, threshold);
        // The entry is made before the latency is looked at. A size whose runs all failed
        // therefore still appears in the result, compared from an empty list of pairs.
        Pair &pair = passes[table.integer(r, size)][table.integer(r, pass)];
        if (table.rows[r][latency].empty()) {
            continue;  // a failed run
        }
        const double figure = table.number(r, latency);
        // Written as a negation so that NaN is refused too. Zero has to be refused because it
        // marks an unmeasured side in Pair.
        if (!(figure > 0.0)) {
            throw InputError(path, table.lines[r], "a latency must be above 0");
        }
        (name == side_names[base_side] ? pair.base : pair.now) = figure;
    }
    for (const auto &[bytes, by_pass] : passes) {
        std::vector<Pair> pairs;
        for (const auto &[number, pair] : by_pass) {
            // Only passes with both sides measured count. With passes 1 to 3 and the new side of
            // pass 2 failed, the comparison is made from two pairs, those of passes 1 and 3.
            if (pair.base > 0.0 && pair.now > 0.0) {
                pairs.push_back(pair);
            }
        }
        saved.sizes.push_back({bytes, compare_pairs(pairs, saved.threshold)});
    }
    return saved;
}

}  // namespace

nlohmann::json to_json(const AbSizeRecord &record)
{
    nlohmann::json runs = nlohmann::json::array();
    for (const AbRun &run : record.runs) {
        // run_json gives the fields common to any run; side, pass and position are added here
        // because read_resumable_ab needs them to put the pairs together again.
        nlohmann::json item = run_json(run);
        item["side"] = side_names[run.side];
        item["pass"] = run.pass;
        item["position"] = run.position;
        runs.push_back(item);
    }
    return {
        {"size_bytes", record.size},
        {"loop", record.loop},
        {"skip", record.skip},
        {"failures", record.failures},
        {"complete", record.complete},
        {"base",
         {{"summary", summary_or_null(record.summaries[base_side])},
          {"levels", levels_json(record.levels[base_side])}}},
        {"new",
         {{"summary", summary_or_null(record.summaries[new_side])}, {"levels", levels_json(record.levels[new_side])}}},
        {"comparison", comparison_json(record.comparison)},
        {"runs", runs}};
}

// Works in three steps: an empty record for each size of the options, a check that each entry of
// "sizes" belongs to exactly one of them, then the runs sorted into passes and copied over. A size
// the file has no entry for keeps its empty record, with no runs or pairs.
ResumedAb read_resumable_ab(const std::string &path)
{
    ResumedAb saved;
    saved.document = read_json(path);
    const nlohmann::json &d = saved.document;
    // Builds the error but does not throw it, so each use reads as a throw statement. The 0 stands
    // where the CSV reader passes a line, as a JSON error here has none.
    const auto bad = [&](const std::string &what) { return InputError(path, 0, what); };
    try {
        if (!d.is_object() || !holds_text(d, "tool", "latency-sweep") || !holds_text(d, "verb", "ab") ||
            !d.contains("options") || !d.contains("sizes") || !d["sizes"].is_array()) {
            throw bad("not the JSON of a latency-sweep ab (no verb ab, options or sizes)");
        }
        const nlohmann::json &options = d["options"];
        const auto sizes = options.at("sizes").get<std::vector<std::int64_t>>();
        const double threshold = options.at("threshold").get<double>();
        for (std::int64_t size : sizes) {
            AbSizeRecord record;
            record.size = size;
            record.threshold = threshold;
            saved.records.push_back(record);
        }
        // Maps a size to its place in saved.records, so entries may come in any order while the
        // records keep that of the options. emplace reports a size already there, which would
        // leave two records for one size.
        std::map<std::int64_t, std::size_t> index;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            if (!index.emplace(sizes[k], k).second) {
                throw bad(fmt::format("options: size {} is listed twice", sizes[k]));
            }
        }
        std::set<std::int64_t> seen;
        for (const nlohmann::json &item : d["sizes"]) {
            const auto size = item.at("size_bytes").get<std::int64_t>();
            const auto at = index.find(size);
            if (at == index.end()) {
                throw bad(fmt::format("size {} is not one of the options' sizes", size));
            }
            // A second entry for a size would append its runs to the same record and count its
            // passes twice.
            if (!seen.insert(size).second) {
                throw bad(fmt::format("size {} is in the file twice", size));
            }
            AbSizeRecord &record = saved.records[at->second];
            record.loop = item.at("loop").get<std::int64_t>();
            record.skip = item.at("skip").get<std::int64_t>();
            if (record.loop < 0 || record.loop > most_loop || record.skip < 0 || record.skip > most_skip) {
                throw bad(
                    fmt::format("size {}: loop {} and skip {} are not a loop from 1 to {} and a skip from 0 to {}",
                                size, record.loop, record.skip, most_loop, most_skip));
            }
            // Per pass, the two sides' runs; only passes with both sides measured are kept.
            std::map<int, std::array<std::optional<AbRun>, 2>> passes;
            for (const nlohmann::json &item_run : item.at("runs")) {
                AbRun run;
                const std::string side = item_run.at("side").get<std::string>();
                if (side != side_names[base_side] && side != side_names[new_side]) {
                    throw bad(fmt::format("size {}: '{}' is not a side (base or new)", size, side));
                }
                // The assignment fills only the Run part of the AbRun. A run that cannot be
                // understood is marked and not refused at once, because the message further down
                // names the pass, which has not been read yet.
                try {
                    static_cast<Run &>(run) = run_from_json(item_run);
                } catch (const std::invalid_argument &) {
                    run.result.status = JobStatus::malformed;  // refused below
                }
                run.loop = item_run.at("loop").get<std::int64_t>();
                run.side = side == side_names[base_side] ? base_side : new_side;
                run.pass = item_run.at("pass").get<int>();
                run.position = item_run.at("position").get<int>();
                if (run.loop < 1 || run.loop > most_loop) {
                    throw bad(
                        fmt::format("size {}: a run with loop {}, not a loop from 1 to {}", size, run.loop, most_loop));
                }
                // The position must be 1 or 2 because it decides below which side of the pass ran
                // first.
                if (run.pass < 1 || (run.position != 1 && run.position != 2)) {
                    throw bad(fmt::format("size {}: a run with pass {} and position {}", size, run.pass, run.position));
                }
                if (!run.result.ok() || !(run.result.latency_us > 0.0)) {
                    throw bad(fmt::format("size {} pass {}: no latency above 0 (ab keeps no failed run to resume)",
                                          size, run.pass));
                }
                auto &slot = passes[run.pass][run.side];
                if (slot) {
                    throw bad(fmt::format("size {} pass {}: the {} side twice", size, run.pass, side));
                }
                slot = run;
            }
            // Whole passes must be numbered 1, 2, 3 and so on without a gap; the map hands them
            // over in ascending order. A half pass does not advance the count, so it is accepted
            // only after the last whole one: with pass 3 half and pass 4 whole, the file is
            // refused because pass 3 is missing.
            int expected = 1;
            for (auto &[pass, pair] : passes) {
                if (!pair[base_side] || !pair[new_side]) {
                    continue;  // interrupted between its two runs: measured again
                }
                if (pass != expected) {
                    throw bad(fmt::format("size {}: pass {} is missing", size, expected));
                }
                ++expected;
                // The runs are stored in the order they were made, the one at position 1 first.
                // The two sides index a two-element array, so 1 - first is the other side. The
                // pair below is base then new whichever ran first.
                const int first = pair[base_side]->position == 1 ? base_side : new_side;
                record.runs.push_back(*pair[first]);
                record.runs.push_back(*pair[1 - first]);
                record.pairs.push_back({pair[base_side]->result.latency_us, pair[new_side]->result.latency_us});
            }
        }
    } catch (const nlohmann::json::exception &error) {
        throw bad(fmt::format("not the JSON of a latency-sweep ab: {}", error.what()));
    }
    return saved;
}

bool is_ab_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string first;
    // A file that is empty or cannot be opened is simply not an ab file; no error is raised.
    if (!std::getline(in, first)) {
        return false;
    }
    // A first line that opens with '{' after blanks commits the file to being JSON: it is parsed
    // whole and must carry the verb ab, and a failure to parse means false, not an exception.
    if (first.find_first_not_of(" \t\r") != std::string::npos && first[first.find_first_not_of(" \t\r")] == '{') {
        try {
            const nlohmann::json document = read_json(path);
            return holds_text(document, "verb", "ab");
        } catch (const std::exception &) {
            return false;
        }
    }
    // getline removes the '\n' but leaves the '\r' of a CRLF file, which would make the header
    // comparison fail.
    if (!first.empty() && first.back() == '\r') {
        first.pop_back();
    }
    return first == fmt::format("{}", fmt::join(ab_csv_header(), ","));
}

SavedAb read_ab_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // The extraction skips leading white space. When nothing can be read, first stays 0 and the
    // file goes to the CSV reader.
    char first = 0;
    in >> first;
    if (first == '{') {
        return read_ab_json(path);
    }
    SavedAb saved = read_ab_csv(path);
    // The sides are named in the JSON written beside the CSV, when there is one that names this CSV.
    std::filesystem::path json = path;
    // For "run.csv" this looks at "run.json" in the same directory. is_regular_file with an
    // error_code reports a missing file as false without throwing, and is_ab_file then rules out
    // JSON of another verb.
    json.replace_extension(".json");
    std::error_code error;
    if (std::filesystem::is_regular_file(json, error) && is_ab_file(json.string())) {
        try {
            const nlohmann::json document = read_json(json.string());
            saved.base_side = side_text(document.value("base", nlohmann::json()));
            saved.new_side = side_text(document.value("new", nlohmann::json()));
        } catch (const std::exception &) {
            // the sides are left unnamed; the figures are the CSV's
        }
    }
    return saved;
}

}  // namespace sweep
