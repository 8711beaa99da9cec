#include "settings/ab.hpp"

#include "base/units.hpp"
#include "files/context.hpp"
#include "files/input_error.hpp"
#include "files/settings_json.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/mpi_library.hpp"
#include "process/process.hpp"
#include "settings/parsers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

namespace sweep {
namespace {

std::vector<int> checked_cores(const std::vector<int> &cores, const char *option)
{
    if (!cores.empty() && (cores.size() != 2 || cores[0] == cores[1])) {
        throw std::invalid_argument(fmt::format("{} takes two different CPUs, e.g. {} 2,3", option, option));
    }
    if (const std::string problem = unusable_cores(cores); !problem.empty()) {
        throw std::invalid_argument(fmt::format("{}: {}", option, problem));
    }
    return cores;
}

// --time-budget: seconds as --timeout reads them, 0 for no time bound.
double parse_time_budget(const std::string &text)
{
    try {
        return std::chrono::duration<double>(parse_timeout(text)).count();
    } catch (const std::invalid_argument &) {
        throw std::invalid_argument(fmt::format(
            "--time-budget takes seconds from 0.001 to 1000000, or 0 to bound by --max-repeats alone; not '{}'", text));
    }
}

AbSide resumed_side(const nlohmann::json &side)
{
    AbSide result;
    // Paths and words restored from their escaped bytes when they are not UTF-8 (files/settings_json).
    const auto words = [&](const char *key) { return recorded_lossless(side, key); };
    result.latency = words("latency").get<std::string>();
    result.assignments = words("environment").get<std::vector<std::string>>();
    result.environment = words("launcher_environment").get<std::vector<std::string>>();
    result.cores = side.at("cores").get<std::vector<int>>();
    result.launch.words = words("launcher").get<std::vector<std::string>>();
    result.launch.ranks = words("launcher_rank_words").get<std::vector<std::vector<std::string>>>();
    if (result.launch.words.empty()) {
        throw std::invalid_argument("no launcher recorded");
    }
    // The benchmark as --base-latency and --new-latency take it, the variables as --base-env and --new-env.
    result.latency = absolute_program(result.latency);
    const std::string problem =
        result.latency.find('/') == std::string::npos ? "was not found on PATH" : not_runnable(result.latency);
    if (!problem.empty()) {
        throw std::invalid_argument(fmt::format("the benchmark '{}' {}", result.latency, problem));
    }
    for (const std::string &assignment : result.assignments) {
        check_assignment(assignment);
    }
    return result;
}

// What an ab's JSON records passes the command line's checks, by the same parsers: the file may be edited.
void check_recorded_ab(const nlohmann::json &options)
{
    const auto whole = [&](const char *key) { return recorded_whole(options.at(key), fmt::format("options.{}", key)); };
    std::vector<std::int64_t> sizes;
    for (const nlohmann::json &size : options.at("sizes")) {
        sizes.push_back(recorded_whole(size, "options.sizes"));
    }
    check_sizes(sizes);
    std::sort(sizes.begin(), sizes.end());
    if (std::adjacent_find(sizes.begin(), sizes.end()) != sizes.end()) {
        throw std::invalid_argument("options.sizes: a size twice");
    }
    check_count("--repeats", whole("repeats"), 1, most_repeats);
    if (options.contains("max_repeats")) {
        check_count("--max-repeats", whole("max_repeats"), 1, most_repeats);
    }
    if (options.contains("look_step")) {
        check_count("options.look_step", whole("look_step"), 1, most_repeats);
    }
    if (options.at("loop") != "auto") {
        parse_loop(recorded_text(options["loop"]));
    }
    if (options.at("skip") != "auto") {
        check_count("--skip", whole("skip"), 0, most_skip);
    }
    parse_window_ms(std::to_string(whole("window_ms")));
    parse_threshold(recorded_text(options.at("threshold")));
    if (options.at("timeout_s") != "auto") {
        parse_timeout(recorded_text(options["timeout_s"]));
    }
    check_count("options.order_seed", whole("order_seed"), 0, std::numeric_limits<std::uint32_t>::max());
    if (options.contains("engine") && options["engine"] != "job" && options["engine"] != "runs") {
        throw std::invalid_argument("options.engine: job or runs");
    }
}

// Nor is a variable for the ranks taken from a file (LD_PRELOAD loads code): those a resumed ab records must be
// given again, as recorded.
void refuse_other_variables(const AbOptions &o, const AbSettings &settings)
{
    for (const auto &[side, given, option] : {std::tuple{&settings.sides[base_side], &o.base_env, "--base-env"},
                                              std::tuple{&settings.sides[new_side], &o.new_env, "--new-env"}}) {
        if (side->assignments != *given) {
            std::vector<std::string> words;
            for (const std::string &assignment : side->assignments) {
                words.insert(words.end(), {option, assignment});
            }
            throw std::invalid_argument(fmt::format(
                "{} records {} for its ranks; a resume takes no variable from a file: give {} again, as recorded",
                o.resume, words.empty() ? std::string("no ") + option : join_command(words),
                words.empty() ? "none" : join_command(words)));
        }
    }
}

// The settings an interrupted ab recorded in its JSON, with its pairs so far, checked as the command line's are;
// its sides' words as recorded, for the launcher's check to build again and hold against them.
AbSettings resumed_settings(const AbOptions &o, const std::vector<std::string> &launcher)
{
    if (!std::filesystem::exists(o.resume)) {
        throw std::invalid_argument(fmt::format("{}: no such file to resume", o.resume));
    }
    ResumedAb saved = read_resumable_ab(o.resume);
    const nlohmann::json &d = saved.document;
    AbSettings settings;
    try {
        const nlohmann::json &options = d.at("options");
        try {
            check_recorded_ab(options);
        } catch (const std::invalid_argument &error) {
            throw InputError(o.resume, 0, fmt::format("the options it records: {}", error.what()));
        }
        settings.sizes = options.at("sizes").get<std::vector<std::int64_t>>();
        settings.repeats = options.at("repeats").get<int>();
        settings.max_repeats = options.value("max_repeats", settings.repeats);
        settings.look_step = options.value("look_step", 3);
        // Older files bound a size by its pairs alone.
        settings.time_budget_s =
            options.contains("time_budget_s") ? parse_time_budget(recorded_text(options["time_budget_s"])) : 0.0;
        if (settings.sizes.empty() || settings.repeats < 1 || settings.max_repeats < 1 || settings.look_step < 1 ||
            settings.repeats > 1000000 || settings.max_repeats > 1000000) {
            throw InputError(o.resume, 0, "its sizes, repeats, max_repeats or look_step are out of range");
        }
        settings.loop = count_or_auto_from_json(options.at("loop"));
        settings.skip = count_or_auto_from_json(options.at("skip"));
        settings.window = std::chrono::milliseconds(options.at("window_ms").get<std::int64_t>());
        settings.threshold = options.at("threshold").get<double>();
        settings.order_seed = options.at("order_seed").get<std::uint32_t>();
        settings.timeout = timeout_from_json(options.at("timeout_s"));
        // Older files measured one launch a run.
        settings.engine = options.value("engine", std::string("runs"));
        settings.launcher_version = d.value("launcher_version", "");
        settings.sides[base_side] = resumed_side(d.at("base"));
        settings.sides[new_side] = resumed_side(d.at("new"));
        const nlohmann::json files = d.value("files", nlohmann::json::object());
        // Written beside the JSON unless an option names them, never at a path the file names elsewhere.
        const std::string recorded_json = recorded_path(files, "json");
        settings.csv_path = resumed_output_path(o.resume, recorded_path(files, "csv"), o.csv, ".csv", "--csv",
                                                std::cerr, recorded_json);
        settings.markdown_path = resumed_output_path(o.resume, recorded_path(files, "markdown"), o.markdown, ".md",
                                                     "--markdown", std::cerr, recorded_json);
    } catch (const nlohmann::json::exception &error) {
        throw InputError(o.resume, 0, fmt::format("not the JSON of a latency-sweep ab: {}", error.what()));
    }
    // No command is taken from the file: each side's words are built again (runner/program_checks.hpp), by this
    // tool for the built-in launcher (the cores it records, checked as --base-cores and --new-cores are), or from
    // the words given again after --, and must be those its pairs were launched with.
    const bool built_in = !settings.sides[base_side].cores.empty() || !settings.sides[new_side].cores.empty();
    if (built_in && !launcher.empty()) {
        throw std::invalid_argument(fmt::format(
            "{} was measured under the built-in launcher, on the cores it records; resume it with no words after --",
            o.resume));
    }
    if (!built_in && launcher.empty()) {
        throw std::invalid_argument(
            fmt::format("{} was measured under launcher words of its own ({}); a resume does not run a command read "
                        "from a file: give the words again after --",
                        o.resume, join_command(settings.sides[base_side].launch.words)));
    }
    refuse_other_variables(o, settings);
    for (const AbSide &side : settings.sides) {
        checked_cores(side.cores, "the cores it records");
    }
    if ((settings.loop && *settings.loop < 1) || (settings.skip && *settings.skip < 0) || settings.window.count() < 1 ||
        !(settings.threshold > 0.0 && settings.threshold < 1.0)) {
        throw InputError(o.resume, 0, "its loop, skip, window or threshold is out of range");
    }
    settings.json_path = o.resume;
    settings.fail_unclear = o.fail_unclear;
    settings.earlier = std::move(saved.records);
    settings.resumed = true;
    return settings;
}

// A new ab's settings, its sides' benchmarks, variables and cores as given.
AbSettings new_settings(const AbOptions &o, const std::vector<std::string> &launcher)
{
    AbSettings settings;
    settings.time_budget_s = parse_time_budget(o.time_budget);
    settings.sizes = parse_sizes(o.sizes);
    settings.loop = parse_loop(o.loop);
    settings.window = parse_window_ms(o.window_ms);
    if (!o.timeout.empty()) {
        settings.timeout = parse_timeout(o.timeout);
    }
    settings.threshold = parse_threshold(o.threshold);
    for (const std::string &assignment : o.base_env) {
        check_assignment(assignment);
    }
    for (const std::string &assignment : o.new_env) {
        check_assignment(assignment);
    }
    AbSide &base = settings.sides[base_side];
    AbSide &fresh = settings.sides[new_side];
    base.cores = checked_cores(o.base_cores, "--base-cores");
    fresh.cores = checked_cores(o.new_cores, "--new-cores");
    if (!launcher.empty() && (!base.cores.empty() || !fresh.cores.empty())) {
        throw std::invalid_argument("--base-cores and --new-cores place the built-in launcher's ranks; with "
                                    "launcher words after --, place the ranks in those words");
    }
    // Each side's benchmark is checked, started and recorded at one absolute path; not given, the one beside this
    // tool, the benchmark whose kernel latency-sizes measures. A benchmark of one's own is measured one launch a
    // run, the one engine that starts it.
    const bool own_benchmark = !o.base_latency.empty() || !o.new_latency.empty();
    if (own_benchmark && o.engine == "job") {
        throw std::invalid_argument("--base-latency and --new-latency name benchmark binaries, which only --engine "
                                    "runs measures (one launch per run); --engine job measures with latency-sizes: "
                                    "omit both");
    }
    settings.engine = own_benchmark && o.engine.empty() ? "runs" : o.engine;
    base.latency = o.base_latency.empty() ? default_latency_path() : absolute_program(o.base_latency);
    fresh.latency = o.new_latency.empty() ? default_latency_path() : absolute_program(o.new_latency);
    base.assignments = o.base_env;
    fresh.assignments = o.new_env;
    settings.repeats = o.repeats;
    settings.max_repeats = std::max(o.max_repeats, o.repeats);
    settings.fail_unclear = o.fail_unclear;
    if (o.skip) {
        settings.skip = *o.skip;
    }
    settings.csv_path = o.csv;
    settings.json_path = o.json;
    settings.markdown_path = o.markdown;
    settings.order_seed = std::random_device{}();
    return settings;
}

// A side's words and what its ranks load: the transport variables its words and this process set, and the MPI
// library as the probe beside this tool finds it under those words (another build through LD_LIBRARY_PATH shows).
nlohmann::json side_context(const AbSide &side)
{
    nlohmann::json context = {{"cores", side.cores}};
    record_lossless(context, "latency", side.latency);
    record_lossless(context, "environment", side.assignments);
    record_lossless(context, "launcher_environment", side.environment);
    record_lossless(context, "launcher", side.launch.words);
    record_lossless(context, "launcher_rank_words", side.launch.ranks);
    context["transport_variables"] = transport_variables(side.launch.all_words());
    record_mpi_library(
        context, probe_installed_mpi_library([&](const std::string &probe) { return side.launch.command(probe, {}); }));
    return context;
}

// The stopping rule as the JSON records it and the summary line names it.
nlohmann::json stopping_rule_json(const SpendingBound &bound)
{
    return {{"rule", "error spending"},
            {"spending", default_spending().name},
            {"formula", default_spending().formula},
            {"first_look_pairs", bound.first_pairs},
            {"look_step", bound.step},
            {"max_pairs", bound.max_pairs},
            {"time_budget_s", bound.budget_s},
            {"levels", "pairs within one level of the size's runs"}};
}

}  // namespace

AbSide make_side(const std::string &latency, const std::vector<std::string> &assignments,
                 const std::vector<std::string> &launcher, LauncherFamily family, const std::vector<int> &cores)
{
    AbSide side;
    side.latency = latency;
    side.assignments = assignments;
    if (!launcher.empty()) {
        side.launch.words = launcher;
    } else {
        side.cores = cores;
        side.launch = default_launch_words(built_in_launcher(), family, cores, ::geteuid() == 0);
    }
    side.environment = add_environment(side.launch, family, assignments);
    return side;
}

AbSettings ab_settings(const AbOptions &options, const std::vector<std::string> &launcher)
{
    AbSettings settings =
        options.resume.empty() ? new_settings(options, launcher) : resumed_settings(options, launcher);
    settings.launcher_given = launcher;
    return settings;
}

SpendingBound bound_of(const AbSettings &settings)
{
    SpendingBound bound;
    bound.first_pairs = static_cast<std::size_t>(std::max(settings.repeats, 1));
    bound.step = static_cast<std::size_t>(std::max(settings.look_step, 1));
    bound.max_pairs = static_cast<std::size_t>(std::max(settings.max_repeats, settings.repeats));
    bound.budget_s = settings.time_budget_s;
    return bound;
}

nlohmann::json ab_context(const AbSettings &settings, const SpendingBound &bound,
                          std::chrono::system_clock::time_point started)
{
    std::vector<int> cores = settings.sides[base_side].cores;
    for (int core : settings.sides[new_side].cores) {
        if (std::find(cores.begin(), cores.end(), core) == cores.end()) {
            cores.push_back(core);
        }
    }
    nlohmann::json context =
        base_context({"latency-sweep", settings.launcher_version, cores, settings.csv_path, settings.markdown_path,
                      settings.repeats, settings.loop, settings.window, settings.timeout, settings.json_path});
    context["verb"] = "ab";
    context["started_utc"] = utc_timestamp_ms(started);
    context["base"] = side_context(settings.sides[base_side]);
    context["new"] = side_context(settings.sides[new_side]);
    context["stopping_rule"] = stopping_rule_json(bound);
    nlohmann::json &options = context["options"];
    options["sizes"] = settings.sizes;
    options["max_repeats"] = std::max(settings.max_repeats, settings.repeats);
    options["look_step"] = settings.look_step;
    options["time_budget_s"] = settings.time_budget_s;
    options["confidence"] = look_confidence;
    options["skip"] = count_or_auto_json(settings.skip);
    options["threshold"] = settings.threshold;
    options["order"] = "pairs";
    options["order_seed"] = settings.order_seed;
    options["engine"] = settings.one_job ? "job" : "runs";
    // The context line of the Markdown names one library: the base side's (the new side's is in the JSON).
    context["mpi_library"] = context["base"]["mpi_library"];
    return context;
}

}  // namespace sweep
