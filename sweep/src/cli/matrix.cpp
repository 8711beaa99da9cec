#include "cli/matrix.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "base/units.hpp"
#include "cli/common.hpp"
#include "cli/node_list.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/launcher_family.hpp"
#include "plot/gnuplot.hpp"
#include "process/interrupt.hpp"

namespace sweep {

std::size_t parse_concurrent(const std::string &text, std::size_t nodes)
{
    const std::size_t most = nodes / 2;  // each node in one pair at a time
    if (text == "all") {
        return std::max<std::size_t>(most, 1);
    }
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < 1) {
        throw std::invalid_argument(fmt::format("--concurrent {}: a number of pairs from 1 up, or all", text));
    }
    return std::min<std::size_t>(static_cast<std::size_t>(value), std::max<std::size_t>(most, 1));
}

CLI::App *add_matrix_command(CLI::App &app, MatrixOptions &options)
{
    CLI::App *matrix =
        app.add_subcommand("matrix", "Latency between every pair of cores (or hosts), to find the slow link");
    matrix->footer("Words after -- replace the built-in launcher (without a process count or placement, which this "
                   "tool adds), e.g. -- mpiexec.mpich -iface ib0, or -- srun in a Slurm allocation");
    auto *cores = matrix
                      ->add_option("--cores", options.cores,
                                   "Cores to pair, e.g. 0-3,8 (default: every core this process may run on)")
                      ->check(not_empty("0-3,8"));
    auto *hosts = matrix->add_option("--hosts", options.hosts, "Hosts to pair, e.g. node1,node2,node3")
                      ->check(not_empty("node1,node2"));
    auto *hostfile =
        matrix->add_option("--hostfile", options.hostfile, "Hosts to pair, one per line")->check(not_empty("FILE"));
    hosts->excludes(cores)->excludes(hostfile);
    hostfile->excludes(cores);
    matrix->add_option("--size", options.size, "Message size (8, 4K, 1M)")->capture_default_str();
    matrix->add_option("--repeats", options.repeats, "Runs per pair (default: 15 for cores, 3 for hosts)")
        ->check(CLI::PositiveNumber);
    matrix->add_option("--loop", options.loop, "Timed round trips per run, or auto")->capture_default_str();
    matrix
        ->add_option("--window-ms", options.window_ms,
                     "The timed window --loop auto aims at, in milliseconds (1 to 600000)")
        ->capture_default_str();
    matrix
        ->add_option(
            "--threshold", options.threshold,
            "Outliers: pairs whose median exceeds the median of all pairs by more than this (25% or 0.25; a bare "
            "number below 1 is a fraction, from 1 up a percentage)")
        ->capture_default_str();
    matrix->add_option("--latency", options.latency, "The benchmark binary (default: the one beside this tool)");
    matrix->add_option("--csv", options.csv, "Write every run to this CSV file");
    matrix->add_option("--json", options.json, "Write every run to this JSON file");
    matrix->add_option("--markdown", options.markdown,
                       "Write the table of medians as GitHub-flavoured Markdown to this file");
    matrix->add_option("-o,--output", options.output, "Draw the heatmap to this .svg or .png file");
    matrix->add_option("--resume", options.resume,
                       "Skip the runs already in this CSV of an earlier matrix, and add the others to it");
    matrix->add_flag("--sequential", options.sequential,
                     "Run each pair's runs back to back (default: one run of every pair per pass)");
    matrix
        ->add_option("--concurrent", options.concurrent,
                     "Measure up to this many pairs that share no core or host at once, each its own job, in the "
                     "rounds of a round-robin (all: every node in a pair each round)")
        ->capture_default_str();
    matrix->add_option("--timeout", options.timeout,
                       "Stop a job that runs longer than this many seconds (0: never); with --engine job, the least "
                       "time a round of the job may take before the job is ended as hung");
    matrix
        ->add_option("--engine", options.engine,
                     "job: the whole matrix in one MPI job (latency-matrix, one rank a node; the default where the "
                     "launcher can place it and no --latency is given); runs: one launch of the benchmark per run")
        ->check(CLI::IsMember({"job", "runs"}));
    matrix
        ->add_option("--exclude", options.exclude,
                     "Leave this core or host out (a lost node): its pairs are not measured; repeat or comma-list")
        ->delimiter(',');
    matrix->add_option("--job-program", options.job_program,
                       "The one-job engine's MPI program (default: latency-matrix beside this tool)");
    return matrix;
}

MatrixSettings matrix_settings(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    MatrixSettings settings;
    if (!options.hosts.empty() || !options.hostfile.empty()) {
        settings.kind = NodeKind::host;
        settings.nodes = options.hosts.empty() ? read_hostfile(options.hostfile) : parse_host_list(options.hosts);
    } else {
        const std::vector<int> cores = options.cores.empty() ? usable_cores() : parse_core_list(options.cores);
        // The built-in launcher starts the ranks here, where this process's mask says which CPUs they may have;
        // launcher words of one's own may start them on another host (srun), where the placement check judges.
        if (const std::string problem = launcher.empty() ? unusable_cores(cores) : ""; !problem.empty()) {
            throw std::invalid_argument("--cores: " + problem);
        }
        for (int core : cores) {
            settings.nodes.push_back(std::to_string(core));
        }
    }
    if (settings.nodes.size() < 2) {
        throw std::invalid_argument(fmt::format("a matrix needs at least two {}s; {} given",
                                                settings.kind == NodeKind::core ? "core" : "host",
                                                settings.nodes.size()));
    }
    settings.size = parse_size(options.size);
    if (settings.size > max_message_size) {
        throw std::invalid_argument(fmt::format("--size {} is above the benchmark's largest message, {} bytes",
                                                options.size, max_message_size));
    }
    settings.repeats = options.repeats.value_or(settings.kind == NodeKind::core ? 15 : 3);
    settings.loop = parse_loop(options.loop);
    settings.window = parse_window_ms(options.window_ms);
    settings.threshold = parse_threshold(options.threshold);
    settings.launcher = launcher.empty() ? std::vector<std::string>{built_in_launcher()} : launcher;
    settings.latency = options.latency.empty() ? default_latency_path() : options.latency;
    settings.latency_given = !options.latency.empty();
    settings.engine = options.engine == "job"    ? MatrixEngine::job
                      : options.engine == "runs" ? MatrixEngine::runs
                                                 : MatrixEngine::automatic;
    if (settings.engine == MatrixEngine::job && settings.latency_given) {
        throw std::invalid_argument("--latency names a benchmark binary, which only --engine runs measures (one "
                                    "launch per run); --engine job measures with latency-matrix");
    }
    settings.job_program = options.job_program.empty() ? beside_this_tool("latency-matrix") : options.job_program;
    for (const std::string &node : options.exclude) {
        if (std::find(settings.nodes.begin(), settings.nodes.end(), node) == settings.nodes.end()) {
            throw std::invalid_argument(fmt::format("--exclude {}: not one of the matrix's {}s", node,
                                                    settings.kind == NodeKind::core ? "core" : "host"));
        }
        if (std::find(settings.exclude.begin(), settings.exclude.end(), node) == settings.exclude.end()) {
            settings.exclude.push_back(node);
        }
    }
    if (settings.nodes.size() - settings.exclude.size() < 2) {
        throw std::invalid_argument(fmt::format("a matrix needs at least two {}s besides the excluded ones; {} left",
                                                settings.kind == NodeKind::core ? "core" : "host",
                                                settings.nodes.size() - settings.exclude.size()));
    }
    settings.where = beside_this_tool("latency-where");
    settings.csv_path = options.csv;
    settings.json_path = options.json;
    settings.markdown_path = options.markdown;
    settings.heatmap_path = options.output;
    if (!settings.heatmap_path.empty()) {
        picture_format(settings.heatmap_path);  // a picture it cannot draw is refused before the pairs are measured
    }
    settings.resume_path = options.resume;
    settings.sequential = options.sequential;
    settings.concurrent = parse_concurrent(options.concurrent, settings.nodes.size());
    if (!options.timeout.empty()) {
        settings.timeout = parse_timeout(options.timeout);
    }
    return settings;
}

int matrix_verb(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    MatrixSettings settings;
    try {
        settings = matrix_settings(options, launcher);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    return run_matrix(settings, std::cout, std::cerr);
}

}  // namespace sweep
