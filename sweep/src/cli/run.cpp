#include "cli/run.hpp"

#include "base/units.hpp"
#include "cli/common.hpp"
#include "files/context.hpp"
#include "files/input_error.hpp"
#include "files/json_file.hpp"
#include "files/sweep_record.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/launcher_family.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"
#include "runner/program_checks.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <unistd.h>

namespace sweep {

CLI::App *add_run_command(CLI::App &app, RunOptions &o)
{
    CLI::App *run = app.add_subcommand("run", "Measure every size, several runs each, and print a table.");
    run->footer("Words after -- replace the built-in launcher, e.g. -- srun -n 2 -N 2. The benchmark alone reads its "
                "size as atoi does, without suffixes (latency 1000 1K measures 1 byte): give K and M to --sizes. "
                "Exit status: 0 every run succeeded, 1 a run failed (stopped, or recorded with --keep-going), 2 bad "
                "input or a file that cannot be written, 130 interrupted.");
    run->add_option("--sizes", o.sizes,
                    "Sizes: a list and/or ranges with K and M suffixes, e.g. 0,8,1K or 1K-1M (powers of two); "
                    "default 0-4M")
        ->capture_default_str();
    run->add_option("--repeats", o.repeats, "Runs per size")
        ->check(CLI::Range(1LL, most_repeats))
        ->capture_default_str();
    add_round_trip_options(*run, o.loop, o.skip, o.window_ms);
    run->get_option("--skip")->description("Untimed warm-up round trips per run, the same at every size (default: by "
                                           "time, per size: 20 ms plus 60 ms a MiB of the message, up to 1 MiB)");
    run->add_option("--cores", o.cores,
                    "The two CPUs the built-in launcher binds the ranks to (default: the first two this process "
                    "may use)")
        ->delimiter(',')
        ->expected(1, CLI::detail::expected_max_vector_size);  // any count: the tool's own check says what it takes
    run->add_option("--latency", o.latency, "The benchmark binary (default: the one beside this tool)");
    run->add_option("--label", o.label,
                    "Name of the series in the files and plots (default: the MPI library and the ranks' cores)");
    run->add_option("--csv", o.csv, "Write the summary of each size to this CSV file");
    run->add_option("--json", o.json, "Write the whole sweep, every run included, to this JSON file");
    run->add_option("--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    auto *resume =
        run->add_option("--resume", o.resume,
                        "Continue the interrupted sweep of this JSON file, with the options it records (launcher words "
                        "of one's own given again after --; the CSV and Markdown beside the JSON)");
    run->add_flag("--keep-going", o.keep_going, "Record a failed run and go on");
    run->add_flag("--sequential", o.sequential,
                  "Run each size's runs back to back (the files then fill size by size) instead of one run of every "
                  "size per pass");
    run->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
    run->add_option("--engine", o.engine,
                    "job: every run in one MPI job (latency-sizes; Hydra or Open MPI; the default with the built-in "
                    "launcher and no --latency); runs: one launch of the benchmark per run (the default with "
                    "launcher words of one's own or --latency)")
        ->check(CLI::IsMember({"job", "runs"}));
    run->add_flag("--tails", o.tails,
                  "Also time each round trip of every run (one clock read a round trip, with the one-job engine): "
                  "the one-way latency at the 50th, 90th, 99th, 99.9th and 99.99th percentile and the slowest, per "
                  "size, in the table and the files");
    // A resumed sweep measures as it began: the options that shape the runs come from its file.
    for (const char *name : {"--sizes", "--repeats", "--loop", "--skip", "--window-ms", "--cores", "--latency",
                             "--label", "--json", "--keep-going", "--sequential", "--timeout", "--engine", "--tails"}) {
        resume->excludes(run->get_option(name));
    }
    return run;
}

namespace {

// The series' name when --label gives none: the MPI library, as the launcher's family tells it, and the ranks'
// cores when this tool places them ("MPICH on cores 8 and 9"), which tells two series of one machine apart where
// the host name would not; no comma, so that the CSV's label stays one plain field.
std::string default_label(const LauncherIdentity &identity, const std::string &program, const std::vector<int> &cores)
{
    std::string library = family_rules(identity.family).library;
    if (library.empty()) {
        library = std::filesystem::path(program).filename().string();
    }
    return cores.size() == 2 ? fmt::format("{} on cores {} and {}", library, cores[0], cores[1]) : library;
}

// Every check of a sweep's options, whether the command line gave them or a resumed sweep's JSON recorded them:
// the settings they make. Throws std::invalid_argument with the message.
SweepSettings checked_settings(const RunOptions &o, const std::vector<std::string> &launcher)
{
    SweepSettings settings;
    settings.sizes = parse_sizes(o.sizes);
    settings.repeats = static_cast<int>(check_count("--repeats", o.repeats, 1, most_repeats));
    settings.loop = parse_loop(o.loop);
    if (o.skip) {
        settings.skip = check_count("--skip", *o.skip, 0, most_skip);
    }
    settings.window = parse_window_ms(o.window_ms);
    if (!o.timeout.empty()) {
        settings.timeout = parse_timeout(o.timeout);
    }
    if (!o.cores.empty()) {
        if (!launcher.empty()) {
            throw std::invalid_argument("--cores places the built-in launcher's ranks; with launcher words "
                                        "after --, place the ranks in those words");
        }
        if (o.cores.size() != 2 || o.cores[0] == o.cores[1]) {
            throw std::invalid_argument("--cores takes two different CPUs, e.g. --cores 2,3");
        }
        if (const std::string problem = unusable_cores(o.cores); !problem.empty()) {
            throw std::invalid_argument("--cores: " + problem);
        }
    }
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

// Single round trips are timed in latency-sizes only: --tails needs the one-job engine.
std::optional<int> tails_refusal(const SweepSettings &settings)
{
    if (settings.tails && !settings.one_job) {
        std::cerr << "latency-sweep: --tails times each round trip in latency-sizes, the one-job engine: it needs "
                     "--engine job (the built-in launcher, or Hydra's or Open MPI's words, and no --latency)\n";
        return 2;
    }
    return std::nullopt;
}

// The benchmark checked, and the launcher's words and version for checked settings: the built-in launcher's words
// for the ranks' cores (this tool then keeping off them), or the words after --. An exit status when the benchmark
// or the launcher cannot be used.
// The engine: `engine` as given ("" for the default) against the launcher's family: the one job takes its runs on
// the first rank's standard input, which Hydra and Open MPI forward. By default it measures under the built-in
// launcher (this host; run by run it measures what one launch a run does, in a tenth of the time: docs/figures.md),
// and one launch a run measures under launcher words of one's own, whose hosts need not have latency-sizes, and
// where latency-sizes is not beside this tool. An exit status when the engine asked for is refused.
std::optional<int> choose_engine(SweepSettings &settings, const std::string &engine, const LauncherIdentity &identity,
                                 const std::string &launcher, bool built_in)
{
    settings.sizes_program = beside_this_tool("latency-sizes");
    const bool forwards_input = family_rules(identity.family).input_to_first_rank;
    if (engine.empty()) {
        std::ostringstream unused;
        settings.one_job =
            built_in && forwards_input && !program_refusal(settings.sizes_program, "--engine job", unused);
        return std::nullopt;
    }
    settings.one_job = engine == "job";
    if (settings.one_job && !forwards_input) {
        std::cerr << fmt::format("latency-sweep: --engine job with {}: the one job takes its runs on the first "
                                 "rank's standard input, which only MPICH's Hydra and Open MPI are known to forward; "
                                 "use --engine runs\n",
                                 launcher);
        return 2;
    }
    if (settings.one_job) {
        if (const auto refused = program_refusal(settings.sizes_program, "--engine job", std::cerr)) {
            return refused;
        }
    }
    return std::nullopt;
}

std::optional<int> add_launcher(SweepSettings &settings, const std::vector<int> &cores,
                                const std::vector<std::string> &launcher, const std::string &engine)
{
    if (const auto refused = program_refusal(settings.latency, "--latency", std::cerr)) {
        return refused;
    }
    if (!launcher.empty()) {
        settings.launch.words = launcher;
        const LauncherIdentity identity = identify_launcher(launcher.front());
        if (const auto refused = launcher_refusal(identity, false, std::cerr)) {
            return refused;
        }
        settings.launcher_version = identity.version_line;
        if (settings.label.empty()) {
            settings.label = default_label(identity, launcher.front(), {});
        }
        return choose_engine(settings, engine, identity, launcher.front(), false);
    }
    const std::string program = built_in_launcher();
    const LauncherIdentity identity = identify_launcher(program);
    if (const auto refused = launcher_refusal(identity, true, std::cerr)) {
        return refused;
    }
    const std::vector<int> usable = usable_cores();
    if (const std::string problem = one_cpu_only(usable); !problem.empty()) {
        std::cerr << "latency-sweep: " << problem << '\n';
        return 2;
    }
    const std::vector<int> rank_cores = cores.empty() ? usable : cores;
    settings.launch = default_launch_words(program, identity.family, rank_cores, ::geteuid() == 0);
    if (rank_cores.size() >= 2) {
        settings.rank_cores = {rank_cores[0], rank_cores[1]};
        // This tool, the launcher and its helpers wake now and then; they keep off the two measuring cores when
        // there are others to run on.
        keep_off_cores(usable, {rank_cores[0], rank_cores[1]});
    }
    settings.launcher_version = identity.version_line;
    if (settings.label.empty()) {
        settings.label = default_label(identity, program, settings.rank_cores);
    }
    return choose_engine(settings, engine, identity, program, true);
}

// The settings of an interrupted sweep, from its JSON: every option through the command line's checks, the launcher
// as the user names it again (words after --, or none for the built-in launcher, whose words this tool builds
// itself), the files beside it. An exit status when it is refused.
std::optional<int> resumed_settings(const RunOptions &given, const std::vector<std::string> &launcher,
                                    SweepSettings &settings)
{
    const std::string &path = given.resume;
    if (!std::filesystem::exists(path)) {
        std::cerr << fmt::format("latency-sweep: {}: no such file to resume\n", path);
        return 2;
    }
    RecordedSweep recorded;
    try {
        recorded = recorded_sweep(read_json(path), path);
        // The built-in launcher is the one that binds the ranks to cores it records.
        const bool built_in = !recorded.options.cores.empty();
        if (built_in && !launcher.empty()) {
            throw std::invalid_argument(fmt::format(
                "{} was measured under the built-in launcher, on the cores it records; resume it with no words after "
                "--",
                path));
        }
        if (!built_in && launcher.empty()) {
            throw std::invalid_argument(
                fmt::format("{} was measured under launcher words of its own ({}); a resume does not run a command "
                            "read from a file: give the words again after --",
                            path, join_command(recorded.launcher)));
        }
        try {
            settings = checked_settings(recorded.options, launcher);
        } catch (const std::invalid_argument &error) {
            throw InputError(path, 0, fmt::format("the options it records: {}", error.what()));
        }
        if (settings.sizes != recorded.sizes) {
            throw InputError(path, 0, "options.sizes: not as a sweep records them (in order, each once)");
        }
        const ResumedSweep saved = read_resumable_sweep(path);
        settings.earlier_runs = saved.runs;
        settings.earlier_loops = saved.loops;
        settings.earlier_context = saved.document;
        settings.earlier_context.erase("sizes");
        settings.earlier_context.erase("status");
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    settings.order_seed = recorded.order_seed;
    settings.started_unix_s = recorded.started_unix_s;
    settings.json_path = path;
    settings.csv_path =
        resumed_output_path(path, recorded.options.csv, given.csv, ".csv", "--csv", std::cerr, recorded.json_path);
    settings.markdown_path = resumed_output_path(path, recorded.options.markdown, given.markdown, ".md", "--markdown",
                                                 std::cerr, recorded.json_path);
    if (const auto refused = add_launcher(settings, recorded.options.cores, launcher, recorded.options.engine)) {
        return refused;
    }
    if (const auto refused = tails_refusal(settings)) {
        return refused;
    }
    // The words the runs so far were measured under: the built-in launcher's must be those it builds now, and
    // words of one's own those given again, or the runs of one sweep would come from two launches.
    std::vector<std::string> before = recorded.launcher;
    before.front() = absolute_program(before.front());
    if (settings.launch.words != before || settings.launch.ranks != recorded.rank_words) {
        std::cerr << fmt::format(
            "latency-sweep: {}'s runs were launched as '{}', and this resume would launch them as '{}': {}\n", path,
            join_command(LaunchWords{recorded.launcher, recorded.rank_words}.all_words()),
            join_command(settings.launch.all_words()),
            launcher.empty() ? "the built-in launcher's words differ now (its program, the cores, the UCX_TLS or "
                               "HWLOC_COMPONENTS of the environment); start a new sweep"
                             : "give the words it records after --, or start a new sweep");
        return 2;
    }
    return std::nullopt;
}

}  // namespace

int run_verb(const RunOptions &o, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    SweepSettings settings;
    if (!o.resume.empty()) {
        if (const auto refused = resumed_settings(o, launcher, settings)) {
            return *refused;
        }
        std::size_t have = 0;
        for (const auto &runs : settings.earlier_runs) {
            have += runs.size();
        }
        std::cerr << fmt::format("latency-sweep: resuming {}: {} of {} runs measured\n", o.resume, have,
                                 settings.sizes.size() * static_cast<std::size_t>(settings.repeats));
        settings.launcher_given = launcher;
        return run_sweep(settings, std::cout, std::cerr);
    }
    try {
        if (o.engine == "job" && !o.latency.empty()) {
            throw std::invalid_argument("--latency names a benchmark binary, which only --engine runs measures (one "
                                        "launch per run); --engine job measures with latency-sizes");
        }
        settings = checked_settings(o, launcher);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    settings.order_seed = std::random_device{}();
    // A benchmark binary of one's own is measured one launch a run, the one engine that starts it.
    const std::string engine = o.engine.empty() && !o.latency.empty() ? "runs" : o.engine;
    if (const auto refused = add_launcher(settings, o.cores, launcher, engine)) {
        return *refused;
    }
    settings.launcher_given = launcher;
    if (const auto refused = tails_refusal(settings)) {
        return *refused;
    }
    return run_sweep(settings, std::cout, std::cerr);
}

}  // namespace sweep
