#include "cli/ab.hpp"

#include "base/units.hpp"
#include "cli/common.hpp"
#include "files/ab_record.hpp"
#include "launch/affinity.hpp"
#include "launch/launcher_family.hpp"
#include "process/interrupt.hpp"
#include "process/process.hpp"

#include <fmt/format.h>

#include <iostream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace sweep {

CLI::App *add_ab_command(CLI::App &app, AbOptions &o)
{
    CLI::App *ab = app.add_subcommand(
        "ab", "Measure two variants (binary, environment, cores) in pairs, back to back, and judge each size on "
              "the pairs' ratios new/base.");
    ab->footer("Words after -- replace the built-in launcher for both sides, e.g. -- srun -n 2 -N 2. Exit status: "
               "0 no size regressed, 1 a size regressed, 2 bad input, 3 a run failed.");
    ab->add_option("--sizes", o.sizes,
                   "Sizes: a list and/or ranges with K and M suffixes, e.g. 0,8,1K or 1K-1M (powers of two); "
                   "default 0-4M");
    ab->add_option("--repeats", o.repeats, "Pairs per size (passes over the sizes)")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    add_round_trip_options(*ab, o.loop, o.skip, o.window_ms);
    ab->get_option("--skip")->description("Untimed warm-up round trips per run, the same at every size (default: by "
                                          "volume, per size: the most of enough to send 64 MiB each way but at most "
                                          "1000, a quarter of the timed round trips, and 10)");
    ab->add_option("--base-latency", o.base_latency, "The base side's benchmark binary")->required();
    ab->add_option("--new-latency", o.new_latency, "The new side's benchmark binary")->required();
    ab->add_option("--base-env", o.base_env, "NAME=VALUE for the base side's ranks (repeatable)");
    ab->add_option("--new-env", o.new_env, "NAME=VALUE for the new side's ranks (repeatable)");
    ab->add_option("--base-cores", o.base_cores, "The two CPUs of the base side's ranks (default: the new side's)")
        ->delimiter(',')
        ->expected(2);
    ab->add_option("--new-cores", o.new_cores, "The two CPUs of the new side's ranks (default: the base side's)")
        ->delimiter(',')
        ->expected(2);
    ab->add_option("--csv", o.csv, "Write every run (size, pass, side, start time, figure) to this CSV file");
    ab->add_option("--json", o.json, "Write every size's figures, levels, comparison and runs to this JSON file");
    ab->add_option("--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    ab->add_option("--threshold", o.threshold,
                   "A size regressed when the ratio's interval lies above 1 + this, improved when below 1 - this (5% "
                   "or 0.05; a bare number below 1 is a fraction, from 1 up a percentage)")
        ->capture_default_str();
    ab->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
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

}  // namespace

int ab_verb(const AbOptions &o, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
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
    return run_ab(settings, std::cout, std::cerr);
}

}  // namespace sweep
