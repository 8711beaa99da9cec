/*
 * Turns the options of a latency sweep into checked settings, writes those settings into the
 * sweep's JSON, and reads them back to resume it. sweep_settings is the entry: a new sweep goes
 * straight through checked_settings, while a resumed one first goes from recorded_sweep into the
 * same RunOptions form, so both meet one set of checks. What sweep_context writes is what
 * recorded_sweep demands, so a key or word changed on one side must change on the other. The
 * settings returned leave launch, rank_cores, launcher_version and one_job at their defaults;
 * sweep_context reads these, so they must be filled in before it is called.
 */
#include "settings/run.hpp"

#include "base/units.hpp"
#include "files/context.hpp"
#include "files/input_error.hpp"
#include "files/json_file.hpp"
#include "files/settings_json.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/mpi_library.hpp"
#include "process/process.hpp"
#include "settings/parsers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <random>

namespace sweep {

void check_rank_cores(const std::vector<int> &cores, const std::vector<std::string> &launcher)
{
    // No cores is accepted before the launcher is looked at, so a sweep under launcher words of
    // its own passes as long as it names no cores.
    if (cores.empty()) {
        return;
    }
    if (!launcher.empty()) {
        throw std::invalid_argument("--cores places the built-in launcher's ranks; with launcher words "
                                    "after --, place the ranks in those words");
    }
    // The size is tested first, which keeps cores[0] and cores[1] within the vector. So {2} and
    // {2,3,4} fail on their size, {2,2} fails on the repeat, and {2,3} goes on to the next check.
    if (cores.size() != 2 || cores[0] == cores[1]) {
        throw std::invalid_argument("--cores takes two different CPUs, e.g. --cores 2,3");
    }
    // unusable_cores answers with a description of the problem; an empty text means both CPUs can
    // be used.
    if (const std::string problem = unusable_cores(cores); !problem.empty()) {
        throw std::invalid_argument("--cores: " + problem);
    }
}

namespace {

using Clock = std::chrono::system_clock;

double to_unix_s(Clock::time_point when)
{
    // The floating-point duration keeps the fraction of a second: 1500 ms after the epoch gives
    // 1.5, where a cast to whole seconds would give 1.
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// Every check of a sweep's options, whether the command line gave them or a resumed sweep's JSON recorded them
// (its sizes as recorded, `recorded_sizes`, instead of --sizes): the settings they make. Throws
// std::invalid_argument with the message.
SweepSettings checked_settings(const RunOptions &o, const std::optional<std::vector<std::int64_t>> &recorded_sizes,
                               const std::vector<std::string> &launcher)
{
    SweepSettings settings;
    // Recorded sizes are already numbers and skip the text parser. When they are present o.sizes
    // is ignored, which matters because a resumed sweep's RunOptions still holds the default
    // "0-4M" there.
    settings.sizes = recorded_sizes ? check_sizes(*recorded_sizes) : parse_sizes(o.sizes);
    // The count is held to its range as a long long before it is narrowed to int, so a huge number
    // in a resumed file is refused instead of wrapping.
    settings.repeats = static_cast<int>(check_count("--repeats", o.repeats, 1, most_repeats));
    settings.loop = parse_loop(o.loop);
    // Without a value, settings.skip stays nullopt, which means automatic; a given 0 is a real
    // count and is kept apart from that.
    if (o.skip) {
        settings.skip = check_count("--skip", *o.skip, 0, most_skip);
    }
    settings.window = parse_window_ms(o.window_ms);
    // An empty text leaves the timeout at nullopt, the default limit. "0" is not empty, so it
    // reaches the parser and keeps its own meaning of no limit.
    if (!o.timeout.empty()) {
        settings.timeout = parse_timeout(o.timeout);
    }
    check_rank_cores(o.cores, launcher);
    settings.cores = o.cores;
    settings.engine = o.engine;
    settings.latency = o.latency.empty() ? default_latency_path() : absolute_program(o.latency);
    settings.label = o.label;
    settings.csv_path = o.csv;
    settings.json_path = o.json;
    settings.markdown_path = o.markdown;
    settings.keep_going = o.keep_going;
    settings.sequential = o.sequential;
    settings.tails = o.tails;
    return settings;
}

}  // namespace

nlohmann::json sweep_context(const SweepSettings &settings, Clock::time_point started,
                             const nlohmann::json &round_trip_clock)
{
    // The braces fill the argument's fields by position, so their order must follow its
    // declaration. Repeats, loop, window and timeout enter the context only here, and
    // recorded_sweep later requires them under "options".
    nlohmann::json context = base_context({"latency-sweep", settings.launcher_version, settings.rank_cores,
                                           settings.csv_path, settings.markdown_path, settings.repeats, settings.loop,
                                           settings.window, settings.timeout, settings.json_path});
    context["started_utc"] = utc_timestamp_ms(started);
    // The start is kept twice, but a resume reads only this number, not the UTC text.
    context["started_unix_s"] = to_unix_s(started);
    context["label"] = settings.label;
    // Launcher words and paths may hold bytes that are not UTF-8. What record_lossless writes must
    // be read back with SweepJsonReader::lossless, as read_recorded_launch does for these keys.
    record_lossless(context, "launcher", settings.launch.words);
    record_lossless(context, "launcher_rank_words", settings.launch.ranks);
    record_lossless(context, "latency", settings.latency);
    // A reference into the context, so the lines below add to its "options" object in place.
    nlohmann::json &options = context["options"];
    options["sizes"] = settings.sizes;
    options["skip"] = count_or_auto_json(settings.skip);
    options["keep_going"] = settings.keep_going;
    // read_recorded_options accepts exactly these two words and refuses others.
    options["order"] = settings.sequential ? "sequential" : "interleaved";
    options["order_seed"] = settings.order_seed;
    // Records the engine the sweep really uses: settings.engine is only the one asked for and may
    // be empty.
    options["engine"] = settings.one_job ? "job" : "runs";
    options["tails"] = settings.tails;
    if (settings.tails) {
        context["round_trip_clock"] = round_trip_clock;
    }
    // Null says that this tool bound no ranks. On a resume that leaves the cores empty, which
    // resumed_settings takes as a sweep under launcher words of its own.
    context["rank_cores"] = settings.rank_cores.empty() ? nlohmann::json() : nlohmann::json(settings.rank_cores);
    context["transport_variables"] = transport_variables(settings.launch.all_words());
    // The probe's command is built from the sweep's own launch words, so settings.launch must be
    // complete by now.
    record_mpi_library(context, probe_installed_mpi_library(
                                    [&](const std::string &probe) { return settings.launch.command(probe, {}); }));
    return context;
}

namespace {

// The fields of one sweep's JSON read for a resume, each refusal an InputError naming the file and the key.
class SweepJsonReader {
public:
    explicit SweepJsonReader(const std::string &path) : path_(path) {}

    // Builds the error without throwing it, so callers write "throw r.bad(...)" and the compiler
    // sees that the path ends there.
    InputError bad(const std::string &where, const std::string &what) const
    {
        return InputError(path_, 0, fmt::format("{}: {}", where, what));
    }

    long long whole(const nlohmann::json &value, const std::string &where) const
    {
        // recorded_whole knows the key but not the file, so its error is rethrown as an InputError
        // that carries the path.
        try {
            return recorded_whole(value, where);
        } catch (const std::invalid_argument &error) {
            throw InputError(path_, 0, error.what());
        }
    }

    // A path or words as recorded, restored from their escaped bytes when they are not UTF-8.
    nlohmann::json lossless(const nlohmann::json &object, const std::string &key) const
    {
        try {
            return recorded_lossless(object, key);
        } catch (const std::invalid_argument &error) {
            throw InputError(path_, 0, error.what());
        }
    }

    std::string string(const nlohmann::json &value, const std::string &where) const
    {
        if (!value.is_string()) {
            throw bad(where, fmt::format("'{}' is not a string", json_text(value)));
        }
        return value.get<std::string>();
    }

    const std::string &path() const { return path_; }

private:
    // A reference, not a copy: the string given to the constructor must outlive the reader.
    // recorded_sweep keeps to this by using the reader only within its own call.
    const std::string &path_;
};

// Its "options": each as the command line gives it, for the same checks (checked_settings).
void read_recorded_options(const nlohmann::json &options, const SweepJsonReader &r, RecordedSweep &recorded)
{
    RunOptions &o = recorded.options;
    // The check must precede the loop, because iterating a plain JSON number yields that number
    // once: "sizes": 8 would pass as a list of one.
    if (!options["sizes"].is_array()) {
        throw r.bad("options.sizes", "not a list");
    }
    for (const nlohmann::json &size : options["sizes"]) {
        recorded.sizes.push_back(r.whole(size, "options.sizes"));
    }
    o.repeats = r.whole(options["repeats"], "options.repeats");
    o.loop = recorded_text(options["loop"]);
    // "auto" leaves o.skip empty, the same state as a command line without --skip.
    if (options["skip"] != "auto") {
        o.skip = r.whole(options["skip"], "options.skip");
    }
    // The window goes back to text because RunOptions holds it as typed: a recorded 10 becomes
    // "10", and parse_window_ms then judges it.
    o.window_ms = std::to_string(r.whole(options["window_ms"], "options.window_ms"));
    if (options["timeout_s"] != "auto") {
        o.timeout = recorded_text(options["timeout_s"]);  // seconds, 0 for none, as --timeout takes them
    }
    if (!options["keep_going"].is_boolean()) {
        throw r.bad("options.keep_going",
                    fmt::format("'{}' is neither true nor false", recorded_text(options["keep_going"])));
    }
    o.keep_going = options["keep_going"].get<bool>();
    const std::string order = recorded_text(options["order"]);
    if (order != "interleaved" && order != "sequential") {
        throw r.bad("options.order", fmt::format("'{}' is neither interleaved nor sequential", order));
    }
    o.sequential = order == "sequential";
    const long long seed = r.whole(options["order_seed"], "options.order_seed");
    // The range is checked before the cast to 32 bits; otherwise 4294967296 would wrap to 0 and
    // the resumed sweep would follow another order.
    if (seed < 0 || seed > std::numeric_limits<std::uint32_t>::max()) {
        throw r.bad("options.order_seed", fmt::format("{} is not a seed from 0 to 4294967295", seed));
    }
    recorded.order_seed = static_cast<std::uint32_t>(seed);
    o.engine = options.value("engine", "runs") == "job" ? "job" : "runs";  // before the one-job engine: runs
    // "tails" and "engine" are not among the keys recorded_sweep requires. Without "tails", the
    // default of false stands.
    if (options.contains("tails")) {
        if (!options["tails"].is_boolean()) {
            throw r.bad("options.tails",
                        fmt::format("'{}' is neither true nor false", recorded_text(options["tails"])));
        }
        o.tails = options["tails"].get<bool>();
    }
}

// What it ran under: the label, the benchmark, the ranks' cores, its start, the launcher's words and its files.
void read_recorded_launch(const nlohmann::json &d, const SweepJsonReader &r, RecordedSweep &recorded)
{
    const std::string &path = r.path();
    RunOptions &o = recorded.options;
    o.label = r.string(d["label"], "label");
    o.latency = r.string(r.lossless(d, "latency"), "latency");
    if (o.latency.empty()) {
        throw InputError(path, 0, "latency: no benchmark recorded");
    }
    // A missing key and a null both leave o.cores empty.
    if (d.contains("rank_cores") && !d["rank_cores"].is_null()) {
        if (!d["rank_cores"].is_array()) {
            throw r.bad("rank_cores", "not a list of two cores");
        }
        for (const nlohmann::json &core : d["rank_cores"]) {
            const long long number = r.whole(core, "rank_cores");
            // Checked while still a long long, so the cast to int cannot change the number. That
            // there are two different cores is left to check_rank_cores.
            if (number < 0 || number > max_cpu) {
                throw r.bad("rank_cores", fmt::format("{} is not a CPU number, 0 to {}", number, max_cpu));
            }
            o.cores.push_back(static_cast<int>(number));
        }
    }
    if (d.contains("started_unix_s")) {
        const nlohmann::json &started = d["started_unix_s"];
        // The type is tested first, since get<double>() on a string would throw the JSON library's
        // own error, which names neither the file nor the key.
        if (!started.is_number() || !std::isfinite(started.get<double>()) || started.get<double>() < 0.0) {
            throw r.bad("started_unix_s", fmt::format("'{}' is not a time", json_text(started)));
        }
        recorded.started_unix_s = started.get<double>();
    }
    try {
        // get throws a JSON exception when the value has another shape, such as a number among the
        // words, and the handler turns that into an InputError. The ranks' words are one level
        // deeper: a list of words for each rank.
        recorded.launcher = r.lossless(d, "launcher").get<std::vector<std::string>>();
        recorded.rank_words = r.lossless(d, "launcher_rank_words").get<std::vector<std::vector<std::string>>>();
    } catch (const nlohmann::json::exception &) {
        throw InputError(path, 0, "launcher: not a list of words");
    }
    if (recorded.launcher.empty()) {
        throw InputError(path, 0, "no launcher recorded");
    }
    // A document without "files" gets an empty object and so three empty paths. A "files" that is
    // present but null is not replaced by the default and is refused below.
    const nlohmann::json files = d.value("files", nlohmann::json::object());
    if (!files.is_object()) {
        throw r.bad("files", "not an object");
    }
    o.csv = files.contains("csv") ? r.string(r.lossless(files, "csv"), "files.csv") : "";
    o.markdown = files.contains("markdown") ? r.string(r.lossless(files, "markdown"), "files.markdown") : "";
    recorded.json_path = files.contains("json") ? r.string(r.lossless(files, "json"), "files.json") : "";
}

}  // namespace

RecordedSweep recorded_sweep(const nlohmann::json &d, const std::string &path)
{
    const SweepJsonReader r(path);
    // Each contains comes before the matching d[...], because looking up a missing key with [] in
    // a const JSON object is undefined behaviour.
    if (!d.is_object() || !holds_text(d, "tool", "latency-sweep") || !d.contains("options") ||
        !d["options"].is_object() || !d.contains("sizes") || !d["sizes"].is_array()) {
        throw InputError(path, 0, "not the JSON of a latency-sweep run (no tool, options or sizes)");
    }
    const nlohmann::json &options = d["options"];
    // These two loops must run before the readers below, which use [] on const objects and rely on
    // the keys being there. A new required key belongs in one of these lists; an optional one
    // needs its own contains or value, as "tails" and "engine" have.
    for (const char *key :
         {"sizes", "repeats", "loop", "skip", "window_ms", "keep_going", "order", "order_seed", "timeout_s"}) {
        if (!options.contains(key)) {
            throw r.bad("options", fmt::format("no {}", key));
        }
    }
    for (const char *key : {"label", "latency", "launcher", "launcher_rank_words"}) {
        if (!d.contains(key)) {
            throw InputError(path, 0, fmt::format("no {}", key));
        }
    }
    RecordedSweep recorded;
    read_recorded_options(options, r, recorded);
    read_recorded_launch(d, r, recorded);
    return recorded;
}

namespace {

// The settings of an interrupted sweep, from its JSON: every option through the command line's checks, the launcher
// as the user names it again (words after --, or none for the built-in launcher, whose words this tool builds
// itself), the files beside it, the runs it has. The words its runs were launched with are kept for the launcher's
// check to hold the words built now against.
SweepSettings resumed_settings(const RunOptions &given, const std::vector<std::string> &launcher)
{
    // Of the options given with a resume, only resume, csv and markdown are read here; the others
    // come from the JSON.
    const std::string &path = given.resume;
    if (!std::filesystem::exists(path)) {
        throw std::invalid_argument(fmt::format("{}: no such file to resume", path));
    }
    const RecordedSweep recorded = recorded_sweep(read_json(path), path);
    // The built-in launcher is the one that binds the ranks to cores it records.
    const bool built_in = !recorded.options.cores.empty();
    // Past this check and the next, either cores are recorded and the launcher is empty, or the
    // reverse, so check_rank_cores cannot fail on the two being combined.
    if (built_in && !launcher.empty()) {
        throw std::invalid_argument(fmt::format(
            "{} was measured under the built-in launcher, on the cores it records; resume it with no words after --",
            path));
    }
    if (!built_in && launcher.empty()) {
        throw std::invalid_argument(
            fmt::format("{} was measured under launcher words of its own ({}); a resume does not run a command "
                        "read from a file: give the words again after --",
                        path, join_command(recorded.launcher)));
    }
    SweepSettings settings;
    try {
        settings = checked_settings(recorded.options, recorded.sizes, launcher);
    } catch (const std::invalid_argument &error) {
        // A failed check here concerns the file and not what the user typed, so its message is
        // wrapped to name the file.
        throw InputError(path, 0, fmt::format("the options it records: {}", error.what()));
    }
    // Finds the first size that is not smaller than the next: 4, 8, 8 stops at the pair 8, 8 and
    // 8, 4 stops at once, while 4, 8, 16 passes. The earlier runs and loops are matched to the
    // sizes by position, so the order counts.
    if (std::adjacent_find(settings.sizes.begin(), settings.sizes.end(), std::greater_equal<>()) !=
        settings.sizes.end()) {
        throw InputError(path, 0, "options.sizes: not as a sweep records them (in order, each once)");
    }
    const ResumedSweep saved = read_resumable_sweep(path);
    settings.earlier_runs = saved.runs;
    settings.earlier_loops = saved.loops;
    settings.earlier_context = saved.document;
    // The runs travel in earlier_runs instead, so the context keeps only what describes the sweep
    // as a whole.
    settings.earlier_context.erase("sizes");
    settings.earlier_context.erase("status");
    settings.earlier_launch = LaunchWords{recorded.launcher, recorded.rank_words};
    // checked_settings does not set the seed. Without the recorded one the middle passes would be
    // shuffled differently from the sweep being continued.
    settings.order_seed = recorded.order_seed;
    settings.started_unix_s = recorded.started_unix_s;
    // The resumed sweep's JSON path is the file it was read from, even when that file has been
    // moved since it was recorded.
    settings.json_path = path;
    settings.csv_path =
        resumed_output_path(path, recorded.options.csv, given.csv, ".csv", "--csv", std::cerr, recorded.json_path);
    settings.markdown_path = resumed_output_path(path, recorded.options.markdown, given.markdown, ".md", "--markdown",
                                                 std::cerr, recorded.json_path);
    return settings;
}

}  // namespace

SweepSettings sweep_settings(const RunOptions &options, const std::vector<std::string> &launcher)
{
    SweepSettings settings;
    if (!options.resume.empty()) {
        settings = resumed_settings(options, launcher);
    } else {
        // Applies to new sweeps only. A recorded sweep always names its benchmark, even under the
        // job engine, so this test would refuse to resume it.
        if (options.engine == "job" && !options.latency.empty()) {
            throw std::invalid_argument("--latency names a benchmark binary, which only --engine runs measures (one "
                                        "launch per run); --engine job measures with latency-sizes");
        }
        settings = checked_settings(options, std::nullopt, launcher);
        // A new seed for each new sweep; sweep_context records it, so that a resume can repeat the
        // order.
        settings.order_seed = std::random_device{}();
        // A benchmark binary of one's own is measured one launch a run, the one engine that starts it.
        if (options.engine.empty() && !options.latency.empty()) {
            settings.engine = "runs";
        }
    }
    // Set on both paths, and after the branches because each of them assigns the whole of
    // settings.
    settings.launcher_given = launcher;
    return settings;
}

}  // namespace sweep
