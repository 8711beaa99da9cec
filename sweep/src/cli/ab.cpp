#include "cli/ab.hpp"

#include "base/units.hpp"
#include "cli/common.hpp"
#include "files/ab_record.hpp"
#include "files/input_error.hpp"
#include "files/settings_json.hpp"
#include "launch/affinity.hpp"
#include "launch/launcher_family.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/program_checks.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

namespace sweep {

CLI::App *add_ab_command(CLI::App &app, AbOptions &o)
{
    CLI::App *ab = app.add_subcommand(
        "ab", "Measure two variants (binary, environment, cores) in pairs, back to back, and judge each size on "
              "the pairs' ratios new/base.");
    ab->footer("Words after -- replace the built-in launcher for both sides, e.g. -- srun -n 2 -N 2. A size is same "
               "when the ratio's interval lies wholly inside 1 +- the threshold, REGRESSED when wholly above, "
               "improved when wholly below, and unclear otherwise; unclear sizes get further pairs up to "
               "--max-repeats. Exit status: 0 no size regressed, 1 a size regressed, 2 bad input, 3 a run failed, "
               "4 (with --fail-unclear) no size regressed but one is left unclear, 130 interrupted.");
    ab->add_option("--sizes", o.sizes,
                   "Sizes: a list and/or ranges with K and M suffixes, e.g. 0,8,1K or 1K-1M (powers of two); "
                   "default 0-4M");
    auto *repeats = ab->add_option("--repeats", o.repeats,
                                   "Pairs every size gets (passes over all the sizes) before the first look")
                        ->check(CLI::Range(1, 1000000))
                        ->capture_default_str();
    auto *max_repeats =
        ab->add_option("--max-repeats", o.max_repeats,
                       "The most pairs a size may take: a size still unclear gets further passes, 3 pairs between "
                       "looks, up to this many (the --repeats when below them)")
            ->check(CLI::Range(1, 1000000))
            ->capture_default_str();
    add_round_trip_options(*ab, o.loop, o.skip, o.window_ms);
    ab->get_option("--skip")->description("Untimed warm-up round trips per run, the same at every size (default: by "
                                          "volume, per size: the most of enough to send 64 MiB each way but at most "
                                          "1000, a quarter of the timed round trips, and 10)");
    ab->add_option("--base-latency", o.base_latency, "The base side's benchmark binary (required)");
    ab->add_option("--new-latency", o.new_latency, "The new side's benchmark binary (required)");
    ab->add_option("--base-env", o.base_env, "NAME=VALUE for the base side's ranks (repeatable)");
    ab->add_option("--new-env", o.new_env, "NAME=VALUE for the new side's ranks (repeatable)");
    ab->add_option("--base-cores", o.base_cores, "The two CPUs of the base side's ranks (default: the new side's)")
        ->delimiter(',')
        ->expected(1, CLI::detail::expected_max_vector_size);  // any count: the tool's own check says what it takes
    ab->add_option("--new-cores", o.new_cores, "The two CPUs of the new side's ranks (default: the base side's)")
        ->delimiter(',')
        ->expected(1, CLI::detail::expected_max_vector_size);  // any count: the tool's own check says what it takes
    ab->add_option("--csv", o.csv, "Write every run (size, pass, side, start time, figure) to this CSV file");
    ab->add_option("--json", o.json, "Write every size's figures, levels, comparison and runs to this JSON file");
    ab->add_option("--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    ab->add_option("--threshold", o.threshold,
                   "The band of no change: same when the ratio's interval lies inside 1 +- this, regressed when above, "
                   "improved when below (5% or 0.05; a bare number below 1 is a fraction, from 1 up a percentage)")
        ->capture_default_str();
    ab->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
    ab->add_flag("--fail-unclear", o.fail_unclear,
                 "Exit with status 4 when no size regressed but a size is left unclear (for a gate that needs a "
                 "verdict at every size)");
    auto *resume = ab->add_option("--resume", o.resume,
                                  "Continue the interrupted ab of this JSON file: its options, sides and order come "
                                  "from the file, and only the pairs it lacks are measured");
    // A resumed ab measures as it began: the options that shape the pairs come from its file.
    resume->excludes(repeats)->excludes(max_repeats);
    for (const char *name : {"--sizes", "--loop", "--skip", "--window-ms", "--base-latency", "--new-latency",
                             "--base-cores", "--new-cores", "--json", "--threshold", "--timeout"}) {
        resume->excludes(ab->get_option(name));
    }
    return ab;
}

namespace {

// A side's words: the launcher's (given or built in, on the side's cores), then its variables.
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

std::vector<int> first_two(const std::vector<int> &cores)
{
    return {cores.begin(), cores.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(cores.size(), 2))};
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
    std::vector<std::string> sizes;
    for (const nlohmann::json &size : options.at("sizes")) {
        sizes.push_back(std::to_string(recorded_whole(size, "options.sizes")));
    }
    if (parse_sizes(fmt::format("{}", fmt::join(sizes, ","))).size() != sizes.size()) {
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
}

// The settings an interrupted ab recorded in its JSON, with its pairs so far.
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
        settings.launcher_version = d.value("launcher_version", "");
        settings.sides[base_side] = resumed_side(d.at("base"));
        settings.sides[new_side] = resumed_side(d.at("new"));
        const nlohmann::json files = d.value("files", nlohmann::json::object());
        // Written beside the JSON unless an option names them, never at a path the file names elsewhere.
        const std::string recorded_json = recorded_path(files, "json");
        settings.csv_path =
            resumed_output_path(o.resume, recorded_path(files, "csv"), o.csv, ".csv", "--csv", std::cerr, recorded_json);
        settings.markdown_path = resumed_output_path(o.resume, recorded_path(files, "markdown"), o.markdown, ".md",
                                                     "--markdown", std::cerr, recorded_json);
    } catch (const nlohmann::json::exception &error) {
        throw InputError(o.resume, 0, fmt::format("not the JSON of a latency-sweep ab: {}", error.what()));
    }
    // No command is taken from the file: each side's words are built again, by this tool for the built-in
    // launcher (the cores it records, checked as --base-cores and --new-cores are), or from the words given again
    // after --, and must be those its pairs were launched with.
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
    const LauncherIdentity identity = identify_launcher(launcher.empty() ? built_in_launcher() : launcher.front());
    if (!identity.problem.empty() && (built_in || !identity.found || identity.interrupted)) {
        throw std::invalid_argument(identity.problem);
    }
    settings.launcher_version = identity.version_line;
    // Nor a variable for the ranks (LD_PRELOAD loads code): those it records must be given again, as recorded.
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
    for (AbSide &side : settings.sides) {
        checked_cores(side.cores, "the cores it records");
        AbSide rebuilt = make_side(side.latency, side.assignments, launcher, identity.family, side.cores);
        std::vector<std::string> before = side.launch.words;
        before.front() = absolute_program(before.front());
        if (rebuilt.launch.words != before || rebuilt.launch.ranks != side.launch.ranks ||
            rebuilt.environment != side.environment) {
            throw std::invalid_argument(
                fmt::format("{}'s pairs were launched as '{}', and this resume would launch them as '{}': {}", o.resume,
                            join_command(side.launch.all_words()), join_command(rebuilt.launch.all_words()),
                            launcher.empty() ? "the built-in launcher's words differ now; start a new ab"
                                             : "give the words it records after --, or start a new ab"));
        }
        side = rebuilt;
    }
    if ((settings.loop && *settings.loop < 1) || (settings.skip && *settings.skip < 0) || settings.window.count() < 1 ||
        !(settings.threshold > 0.0 && settings.threshold < 1.0)) {
        throw InputError(o.resume, 0, "its loop, skip, window or threshold is out of range");
    }
    settings.json_path = o.resume;
    settings.fail_unclear = o.fail_unclear;
    settings.earlier = std::move(saved.records);
    return settings;
}

}  // namespace

int ab_verb(const AbOptions &o, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    if (!o.resume.empty()) {
        AbSettings settings;
        try {
            settings = resumed_settings(o, launcher);
        } catch (const std::exception &error) {
            std::cerr << "latency-sweep: " << error.what() << '\n';
            return ab_bad_input;
        }
        std::size_t have = 0;
        for (const AbSizeRecord &record : settings.earlier) {
            have += record.pairs.size();
        }
        std::cerr << fmt::format("latency-sweep: resuming {}: {} pairs measured\n", o.resume, have);
        settings.launcher_given = launcher;
        return run_ab(settings, std::cout, std::cerr);
    }
    // Required unless --resume gives the sides, so the parser cannot require them: said here as it would.
    for (const auto &[given, name] :
         {std::pair{&o.base_latency, "--base-latency"}, {&o.new_latency, "--new-latency"}}) {
        if (given->empty()) {
            std::cerr << "latency-sweep: " << name << " is required (or --resume FILE.json)\n"
                      << "latency-sweep: `latency-sweep ab --help` lists its options\n";
            return ab_bad_input;
        }
    }
    AbSettings settings;
    std::vector<int> base_cores;
    std::vector<int> new_cores;
    try {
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
        base_cores = checked_cores(o.base_cores, "--base-cores");
        new_cores = checked_cores(o.new_cores, "--new-cores");
        if (!launcher.empty() && (!base_cores.empty() || !new_cores.empty())) {
            throw std::invalid_argument("--base-cores and --new-cores place the built-in launcher's ranks; with "
                                        "launcher words after --, place the ranks in those words");
        }
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return ab_bad_input;
    }
    // Each side's benchmark is checked, started and recorded at one absolute path.
    const std::string base_latency = absolute_program(o.base_latency);
    const std::string new_latency = absolute_program(o.new_latency);
    if (const auto refused = program_refusal(base_latency, "--base-latency", std::cerr)) {
        return *refused;
    }
    if (const auto refused = program_refusal(new_latency, "--new-latency", std::cerr)) {
        return *refused;
    }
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

    const std::string program = launcher.empty() ? built_in_launcher() : launcher.front();
    const LauncherIdentity identity = identify_launcher(program);
    if (const auto refused = launcher_refusal(identity, launcher.empty(), std::cerr)) {
        return *refused;
    }
    settings.launcher_version = identity.version_line;
    const std::vector<int> usable = usable_cores();
    if (const std::string problem = launcher.empty() ? one_cpu_only(usable) : ""; !problem.empty()) {
        std::cerr << "latency-sweep: " << problem << '\n';
        return ab_bad_input;
    }
    if (launcher.empty()) {
        // A side without cores takes the other side's, and both without, the first two this process may use.
        if (base_cores.empty()) {
            base_cores = new_cores.empty() ? usable : new_cores;
        }
        if (new_cores.empty()) {
            new_cores = base_cores;
        }
        base_cores = first_two(base_cores);
        new_cores = first_two(new_cores);
    }
    settings.sides[base_side] = make_side(base_latency, o.base_env, launcher, identity.family, base_cores);
    settings.sides[new_side] = make_side(new_latency, o.new_env, launcher, identity.family, new_cores);
    if (launcher.empty()) {
        // This tool and the launcher's helpers keep off the measuring cores when there are others to run on.
        std::vector<int> measuring = base_cores;
        measuring.insert(measuring.end(), new_cores.begin(), new_cores.end());
        if (measuring.size() >= 2) {
            keep_off_cores(usable, measuring);
        }
    }
    settings.launcher_given = launcher;
    return run_ab(settings, std::cout, std::cerr);
}

}  // namespace sweep
