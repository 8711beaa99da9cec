/*
 * Turns the path of a saved sweep into one SavedSweep and derives from it the facts and
 * comparisons that other code asks for. A JSON path fills sizes, runs and context from that one
 * document; another path is read as a CSV, which gives the sizes, while a JSON beside it adds only
 * runs and context. Sizes are sorted during reading because the lookup by size is a binary search.
 * Input that does not fit is thrown as InputError naming the file, while a fact that is absent
 * becomes an empty string.
 */
#include "files/saved_sweep.hpp"

#include "base/units.hpp"
#include "files/ab_record.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"
#include "stats/statistics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

namespace sweep {
namespace {

// Any case counts, so "a.JSON" is taken as JSON. The lambda takes an unsigned char because tolower
// is undefined for negative values, which a plain char can hold for non-ASCII bytes.
bool ends_in_json(const std::string &path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension == ".json";
}

// Keeps the ascending order that find_size relies on; whoever fills sizes must call it afterwards.
void sort_by_size(std::vector<SavedSize> &sizes)
{
    std::sort(sizes.begin(), sizes.end(), [](const SavedSize &a, const SavedSize &b) { return a.size < b.size; });
}

// The runs of every size, and the sizes themselves when there is no CSV.
void read_runs_of(SavedSweep &sweep, const nlohmann::json &document, bool sizes_too)
{
    // The caller must have set json_path already: messages name the file by it.
    const std::string &file = sweep.json_path;
    std::vector<SweepJsonSize> sizes = read_sweep_json_sizes(document, file);
    // Everything at the top level except the sizes becomes the context, which facts_of later
    // searches by key.
    for (const auto &[key, value] : document.items()) {
        if (key != "sizes") {
            sweep.context[key] = value;
        }
    }
    for (SweepJsonSize &item : sizes) {
        std::vector<RunRecord> &runs = sweep.runs[item.size];
        for (RunRecord &run : item.runs) {
            // Only runs that succeeded are kept, so figures, summaries and the count check against
            // a CSV leave failed ones out. A size whose runs all failed keeps an empty entry in
            // runs but gets no SavedSize.
            if (run.result.ok()) {
                runs.push_back(std::move(run));
            }
        }
        // One size without recorded starts makes this false for the whole sweep.
        sweep.starts_recorded = sweep.starts_recorded && item.starts_recorded;
        if (sizes_too && !runs.empty()) {
            SavedSize saved;
            const std::string sweep_label = document.value("label", "");
            saved.label = item.label ? *item.label : sweep_label;
            saved.size = item.size;
            // figures reads sweep.runs, so the runs of this size must be moved in before this
            // point.
            saved.summary = summarize(sweep.figures(item.size));
            saved.tails = item.tails;
            sweep.sizes.push_back(saved);
        }
    }
    sort_by_size(sweep.sizes);
}

// read_runs_of, with a field of the wrong type (a run's number that is a string) said with the file's name.
void read_runs(SavedSweep &sweep, const nlohmann::json &document, bool sizes_too)
{
    // Only the JSON library's own exceptions are reworded here; others pass through unchanged.
    try {
        read_runs_of(sweep, document, sizes_too);
    } catch (const nlohmann::json::exception &error) {
        throw InputError(sweep.json_path, 0, fmt::format("not a sweep's JSON: {}", json_library_text(error)));
    }
}

// The first line that is not blank, trimmed at both ends: "\n  abc \ndef" gives "abc". Text of
// white space alone gives an empty string.
std::string first_line(const std::string &text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

// A library's version line made short: "MPICH Version:      4.0.2" is "MPICH 4.0.2", "Open MPI v4.1.4, package:
// Debian OpenMPI, ..." is "Open MPI v4.1.4".
std::string short_library(const std::string &line)
{
    // Without a comma find returns npos, and substr then keeps the whole line.
    std::string text = line.substr(0, line.find(','));
    for (const std::string word : {"Version:", "version:"}) {
        if (const auto at = text.find(word); at != std::string::npos) {
            text.erase(at, word.size());
        }
    }
    // Runs of blanks shrink to one space, which closes the gap left by the erased word; leading
    // blanks are dropped because out is still empty then.
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// Makes one line of whatever type the key holds: an array [0, 2] becomes "0,2", a number its JSON
// text, an object the first string among its version, library and name. Strings are taken by get,
// since dump would put quotes around them.
std::string text_of(const nlohmann::json &context, const std::string &key)
{
    // A key the writer had nothing for is null (cores with launcher words of the user's own): no text.
    if (!context.contains(key) || context[key].is_null()) {
        return "";
    }
    const nlohmann::json &value = context[key];
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_array()) {
        std::vector<std::string> items;
        for (const nlohmann::json &item : value) {
            items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
        }
        return fmt::format("{}", fmt::join(items, ","));
    }
    if (value.is_object()) {
        for (const char *inner : {"version", "library", "name"}) {
            if (value.contains(inner) && value[inner].is_string()) {
                return value[inner].get<std::string>();
            }
        }
        return "";
    }
    return value.dump();
}

// The ranks' cores from the launcher words the sweep used: each rank's "taskset -c N".
std::string cores_from_rank_words(const nlohmann::json &context)
{
    // A const JSON object must not be indexed by a key it lacks, so contains comes first.
    if (!context.contains("launcher_rank_words") || !context["launcher_rank_words"].is_array()) {
        return "";
    }
    std::vector<std::string> cores;
    for (const nlohmann::json &words : context["launcher_rank_words"]) {
        if (!words.is_array()) {
            return "";
        }
        // Stops one word early so that words[i + 1] exists; written as i + 1 < size, it also holds
        // for an empty list, where size - 1 would wrap around. The words "taskset", "-c", "3" give
        // "3", and a second rank with "5" makes the result "3,5".
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] == "-c" && words[i + 1].is_string()) {
                cores.push_back(words[i + 1].get<std::string>());
            }
        }
    }
    return fmt::format("{}", fmt::join(cores, ","));
}

}  // namespace

// Latencies in the order the runs were read. An unknown size gives an empty vector, and find,
// unlike operator[], adds no entry for it.
std::vector<double> SavedSweep::figures(std::int64_t size) const
{
    std::vector<double> out;
    if (const auto found = runs.find(size); found != runs.end()) {
        for (const RunRecord &run : found->second) {
            out.push_back(run.result.latency_us);
        }
    }
    return out;
}

// Needs sizes in ascending order. lower_bound may land on the next larger size, hence the equality
// test: with 8 and 32 saved, asking for 16 lands on 32 and returns null. The pointer goes into
// sweep.sizes, so it lasts only while that vector is left unchanged.
const SavedSize *find_size(const SavedSweep &sweep, std::int64_t size)
{
    const auto at = std::lower_bound(sweep.sizes.begin(), sweep.sizes.end(), size,
                                     [](const SavedSize &saved, std::int64_t wanted) { return saved.size < wanted; });
    return at != sweep.sizes.end() && at->size == size ? &*at : nullptr;
}

SavedSweep read_saved_sweep(const std::string &path)
{
    if (is_ab_file(path)) {
        throw InputError(path, 0, "the file of 'ab', not a sweep of run");
    }
    SavedSweep sweep;
    sweep.path = path;
    if (ends_in_json(path)) {
        sweep.json_path = path;
        read_runs(sweep, read_json(path), true);
        return sweep;
    }
    sweep.sizes = read_sweep_csv(path);
    sort_by_size(sweep.sizes);
    const CsvTable table = read_csv(path);
    // The levels column is optional; without it csv_levels gains no entries here. An empty cell is
    // stored as -1, to tell it from a number.
    if (std::find(table.header.begin(), table.header.end(), "levels") != table.header.end()) {
        const std::size_t levels = table.column("levels");
        const std::size_t size = table.column("size_bytes");
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const std::int64_t bytes = table.integer(r, size);
            sweep.csv_levels[bytes] = table.rows[r][levels].empty() ? -1 : static_cast<int>(table.integer(r, levels));
        }
    }
    const std::string beside = std::filesystem::path(path).replace_extension(".json").string();
    std::error_code error;
    // With the error argument, a path that cannot be looked at counts as no JSON instead of
    // throwing, and the CSV stands alone.
    if (std::filesystem::is_regular_file(beside, error)) {
        sweep.json_path = beside;
        // Passing false keeps the sizes and summaries from the CSV; the JSON adds its runs and
        // context.
        read_runs(sweep, read_json(beside), false);
        // Each size of the CSV must have as many successful runs in the JSON as its summary
        // counts: 5 in one and 4 in the other is refused, so figures and summary cannot come from
        // sweeps of different lengths.
        for (const SavedSize &size : sweep.sizes) {
            const std::size_t runs = sweep.figures(size.size).size();
            if (runs != size.summary.count) {
                throw InputError(beside, 0,
                                 fmt::format("size {} has {} runs here and {} in {}: the two files are not of one "
                                             "sweep",
                                             size.size, runs, size.summary.count, path));
            }
        }
    }
    return sweep;
}

// Returns the reason the two are one sweep, or an empty string when none is found. File identity
// is tried first, over each pairing of the two sides' paths, so links and hard links are caught;
// content is compared after that.
std::string same_sweep(const SavedSweep &a, const SavedSweep &b)
{
    for (const std::string &left : {a.path, a.json_path}) {
        for (const std::string &right : {b.path, b.json_path}) {
            const auto identity = left.empty() ? std::nullopt : file_identity(left);
            if (identity && identity == file_identity(right)) {
                return left == right ? fmt::format("{} twice", left) : fmt::format("{} is {}", left, right);
            }
        }
    }
    // A copy: the JSON holds the sweep's start to the millisecond, so two sweeps' JSONs never hold the same bytes;
    // without a JSON on either side, the CSVs' bytes.
    const auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const bool jsons = a.has_runs() && b.has_runs();
    // When only one side has runs, a JSON would be set against a CSV, so no bytes are compared.
    if (jsons || (!a.has_runs() && !b.has_runs())) {
        const std::string &left = jsons ? a.json_path : a.path;
        const std::string &right = jsons ? b.json_path : b.path;
        std::error_code left_error;
        std::error_code right_error;
        // Sizes are compared first, so files of different length are never read. The error checks
        // matter because file_size returns the same value for each failure, and two unreadable
        // files would otherwise look equal in size.
        if (std::filesystem::file_size(left, left_error) == std::filesystem::file_size(right, right_error) &&
            !left_error && !right_error && read(left) == read(right)) {
            return fmt::format("{} and {} hold the same bytes", left, right);
        }
    }
    return "";
}

SweepFacts facts_of(const SavedSweep &sweep)
{
    SweepFacts facts;
    const nlohmann::json &context = sweep.context;
    // Keys are tried in order and the first with any text wins; a null or blank value moves on to
    // the next.
    for (const char *key : {"mpi_library", "mpi_library_version", "library_version", "mpi_version"}) {
        facts.library = short_library(first_line(text_of(context, key)));
        if (!facts.library.empty()) {
            break;
        }
    }
    if (facts.library.empty()) {
        facts.library = first_line(text_of(context, "launcher_version"));
    }
    for (const char *key : {"cores", "rank_cores", "cores_used"}) {
        facts.cores = text_of(context, key);
        if (!facts.cores.empty()) {
            break;
        }
    }
    if (facts.cores.empty()) {
        facts.cores = cores_from_rank_words(context);
    }
    // The requested repeats win over counted runs. Without them the largest count of any size
    // stands in: counts of 5, 5 and 3 give "5", and no sizes give an empty string.
    if (context.contains("options") && context["options"].contains("repeats")) {
        facts.runs = text_of(context["options"], "repeats");
    } else {
        std::size_t most = 0;
        for (const SavedSize &size : sweep.sizes) {
            most = std::max(most, size.summary.count);
        }
        facts.runs = most > 0 ? std::to_string(most) : "";
    }
    facts.date = text_of(context, "date").substr(0, 10);
    // A label key in the context wins even when its text is empty; only without the key is the
    // label of the smallest size used.
    const std::string label = context.contains("label") ? text_of(context, "label")
                              : sweep.sizes.empty()     ? ""
                                                        : sweep.sizes.front().label;
    // run's default label is the host name: a name for the machine, not for the series.
    facts.label = label == text_of(context, "host") ? "" : label;
    return facts;
}

}  // namespace sweep
