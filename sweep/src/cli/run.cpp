#include "cli/run.hpp"

#include "base/units.hpp"
#include "cli/common.hpp"
#include "files/context.hpp"
#include "files/input_error.hpp"
#include "files/sweep_record.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/launcher_family.hpp"
#include "process/interrupt.hpp"
#include "runner/run_limit.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <unistd.h>

namespace sweep {

CLI::App *add_run_command(CLI::App &app, RunOptions &o)
{
    CLI::App *run = app.add_subcommand("run", "Measure every size, several runs each, and print a table.");
    run->footer("Words after -- replace the built-in launcher, e.g. -- srun -n 2 -N 2");
    run->add_option("--sizes", o.sizes,
                    "Sizes: a list and/or ranges with K and M suffixes, e.g. 0,8,1K or 1K-1M (powers of two); "
                    "default 0-4M")
        ->capture_default_str();
    run->add_option("--repeats", o.repeats, "Runs per size")->check(CLI::Range(1, 1000000))->capture_default_str();
    add_round_trip_options(*run, o.loop, o.skip, o.window_ms);
    run->get_option("--skip")->description("Untimed warm-up round trips per run, the same at every size (default: by "
                                           "time, per size: 20 ms plus 60 ms a MiB of the message, up to 1 MiB)");
    run->add_option("--cores", o.cores,
                    "The two CPUs the built-in launcher binds the ranks to (default: the first two this process "
                    "may use)")
        ->delimiter(',')
        ->expected(2);
    run->add_option("--latency", o.latency, "The benchmark binary (default: the one beside this tool)");
    run->add_option("--label", o.label,
                    "Name of the series in the files and plots (default: the MPI library and the ranks' cores)");
    run->add_option("--csv", o.csv, "Write the summary of each size to this CSV file");
    run->add_option("--json", o.json, "Write the whole sweep, every run included, to this JSON file");
    run->add_option("--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    auto *resume = run->add_option("--resume", o.resume,
                                   "Continue the interrupted sweep of this JSON file, with the options it records");
    run->add_flag("--keep-going", o.keep_going, "Record a failed run and go on");
    run->add_flag("--sequential", o.sequential,
                  "Run each size's runs back to back (the files then fill size by size) instead of one run of every "
                  "size per pass");
    run->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
    // A resumed sweep measures as it began: the options that shape the runs come from its file.
    for (const char *name : {"--sizes", "--repeats", "--loop", "--skip", "--window-ms", "--cores", "--latency",
                             "--label", "--json", "--keep-going", "--sequential", "--timeout"}) {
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

// The settings an interrupted sweep recorded in its JSON, with its runs so far.
SweepSettings resumed_settings(const RunOptions &o, const std::vector<std::string> &launcher)
{
    if (!launcher.empty()) {
        throw std::invalid_argument("--resume takes the launcher's words recorded in the file; give none after --");
    }
    if (!std::filesystem::exists(o.resume)) {
        throw std::invalid_argument(fmt::format("{}: no such file to resume", o.resume));
    }
    const ResumedSweep saved = read_resumable_sweep(o.resume);
    const nlohmann::json &d = saved.document;
    const nlohmann::json &options = d["options"];
    SweepSettings settings;
    try {
        settings.sizes = saved.sizes;
        settings.repeats = saved.repeats;
        if (options.at("loop").is_number()) {
            settings.loop = options["loop"].get<std::int64_t>();
        }
        if (options.at("skip").is_number()) {
            settings.skip = options["skip"].get<std::int64_t>();
        }
        settings.window = std::chrono::milliseconds(options.at("window_ms").get<std::int64_t>());
        settings.keep_going = options.at("keep_going").get<bool>();
        settings.sequential = options.at("order").get<std::string>() == "sequential";
        settings.order_seed = options.at("order_seed").get<std::uint32_t>();
        settings.timeout = timeout_from_json(options.at("timeout_s"));
        settings.label = d.at("label").get<std::string>();
        settings.launch.words = d.at("launcher").get<std::vector<std::string>>();
        settings.launch.ranks = d.at("launcher_rank_words").get<std::vector<std::vector<std::string>>>();
        settings.launcher_version = d.value("launcher_version", "");
        settings.latency = d.at("latency").get<std::string>();
        settings.started_unix_s = d.value("started_unix_s", 0.0);
        if (d.contains("rank_cores") && d["rank_cores"].is_array()) {
            settings.rank_cores = d["rank_cores"].get<std::vector<int>>();
        }
        const nlohmann::json files = d.value("files", nlohmann::json::object());
        settings.csv_path = o.csv.empty() ? files.value("csv", "") : o.csv;
        settings.markdown_path = o.markdown.empty() ? files.value("markdown", "") : o.markdown;
    } catch (const nlohmann::json::exception &error) {
        throw InputError(o.resume, 0, fmt::format("not the JSON of a latency-sweep run: {}", error.what()));
    }
    if (settings.launch.words.empty()) {
        throw InputError(o.resume, 0, "no launcher recorded");
    }
    settings.json_path = o.resume;
    settings.earlier_runs = saved.runs;
    settings.earlier_loops = saved.loops;
    return settings;
}

}  // namespace

int run_verb(const RunOptions &o, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    if (!o.resume.empty()) {
        SweepSettings settings;
        try {
            settings = resumed_settings(o, launcher);
        } catch (const std::exception &error) {
            std::cerr << "latency-sweep: " << error.what() << '\n';
            return 2;
        }
        std::size_t have = 0;
        for (const auto &runs : settings.earlier_runs) {
            have += runs.size();
        }
        std::cerr << fmt::format("latency-sweep: resuming {}: {} of {} runs measured\n", o.resume, have,
                                 settings.sizes.size() * static_cast<std::size_t>(settings.repeats));
        return run_sweep(settings, std::cout, std::cerr);
    }
    SweepSettings settings;
    try {
        settings.sizes = parse_sizes(o.sizes);
        settings.loop = parse_loop(o.loop);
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
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    settings.repeats = o.repeats;
    if (o.skip) {
        settings.skip = *o.skip;
    }
    settings.latency = o.latency.empty() ? default_latency_path() : absolute_program(o.latency);
    settings.label = o.label;
    settings.csv_path = o.csv;
    settings.json_path = o.json;
    settings.markdown_path = o.markdown;
    settings.keep_going = o.keep_going;
    settings.sequential = o.sequential;
    settings.order_seed = std::random_device{}();

    if (const auto refused = program_refusal(settings.latency, "--latency", std::cerr)) {
        return *refused;
    }
    if (!launcher.empty()) {
        settings.launch.words = launcher;
        const LauncherIdentity identity = identify_launcher(launcher.front());
        if (const auto refused = launcher_refusal(identity, false, std::cerr)) {
            return *refused;
        }
        settings.launcher_version = identity.version_line;
        if (settings.label.empty()) {
            settings.label = default_label(identity, launcher.front(), {});
        }
        return run_sweep(settings, std::cout, std::cerr);
    }
    const std::string program = built_in_launcher();
    const LauncherIdentity identity = identify_launcher(program);
    if (const auto refused = launcher_refusal(identity, true, std::cerr)) {
        return *refused;
    }
    const std::vector<int> usable = usable_cores();
    std::vector<int> rank_cores = usable;
    if (!o.cores.empty()) {
        rank_cores = o.cores;
    }
    settings.launch = default_launch_words(program, identity.family, rank_cores, ::geteuid() == 0);
    if (rank_cores.size() >= 2) {
        settings.rank_cores = {rank_cores[0], rank_cores[1]};
    }
    // This tool, the launcher and its helpers wake now and then; they keep off the two measuring cores when there
    // are others to run on.
    if (rank_cores.size() >= 2) {
        keep_off_cores(usable, {rank_cores[0], rank_cores[1]});
    }
    settings.launcher_version = identity.version_line;
    if (settings.label.empty()) {
        settings.label = default_label(identity, program, settings.rank_cores);
    }
    return run_sweep(settings, std::cout, std::cerr);
}

}  // namespace sweep
