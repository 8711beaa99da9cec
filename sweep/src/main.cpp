// latency-sweep: the benchmark's whole latency curve, with statistics, exports, plots and regression checks.
//
//   latency-sweep run [options] [-- LAUNCHER WORDS...]
//   latency-sweep plot A.csv [B.csv ...] -o FILE.svg|FILE.png
//   latency-sweep compare BASE.csv NEW.csv [--threshold PERCENT]
//   latency-sweep matrix [--cores LIST | --hosts LIST | --hostfile FILE] [options] [-- LAUNCHER WORDS...]

#include "compare.hpp"
#include "json_file.hpp"
#include "launcher.hpp"
#include "matrix_options.hpp"
#include "options.hpp"
#include "plot.hpp"
#include "sweep.hpp"
#include "units.hpp"
#include "version.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iostream>
#include <random>
#include <unistd.h>

namespace {

int run_command(const sweep::RunOptions &o)
{
    sweep::SweepSettings settings;
    try {
        settings.sizes = o.sizes.empty() ? sweep::default_sizes() : sweep::parse_size_list(o.sizes);
        if (o.loop != "auto") {
            std::int64_t loop = 0;
            const auto [end, error] = std::from_chars(o.loop.data(), o.loop.data() + o.loop.size(), loop);
            if (error != std::errc() || end != o.loop.data() + o.loop.size() || loop < 1 || loop > 2000000000) {
                throw std::invalid_argument(fmt::format("--loop takes auto or a count from 1 to 2000000000, not '{}'",
                                                        o.loop));
            }
            settings.loop = loop;
        }
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    settings.repeats = o.repeats;
    settings.skip = o.skip;
    settings.window = std::chrono::milliseconds(std::max<long long>(1, std::llround(o.window_ms)));
    settings.latency = o.latency.empty() ? sweep::default_latency_path() : o.latency;
    settings.label = o.label.empty() ? sweep::host_name() : o.label;
    settings.csv_path = o.csv;
    settings.json_path = o.json;
    settings.keep_going = o.keep_going;
    settings.sequential = o.sequential;
    settings.order_seed = std::random_device{}();
    settings.timeout = std::chrono::milliseconds(std::llround(o.timeout_s * 1000.0));

    if (::access(settings.latency.c_str(), X_OK) != 0) {
        std::cerr << fmt::format("latency-sweep: the benchmark '{}' is not an executable file (see --latency)\n",
                                 settings.latency);
        return 2;
    }
    if (o.launcher.empty()) {
        const std::string launcher = sweep::built_in_launcher();
        const sweep::LauncherIdentity identity = sweep::identify_launcher(launcher);
        std::vector<int> usable = sweep::usable_cores();
        std::vector<int> rank_cores = usable;
        if (!o.cores.empty()) {
            rank_cores = o.cores;
            if (rank_cores.size() != 2 || rank_cores[0] == rank_cores[1]) {
                std::cerr << "latency-sweep: --cores takes two different CPUs, e.g. --cores 2,3\n";
                return 2;
            }
        }
        settings.launch = sweep::default_launch_words(launcher, identity.family, rank_cores, ::geteuid() == 0);
        // This tool, the launcher and its helpers wake now and then; they keep off the two measuring cores when
        // there are others to run on.
        if (rank_cores.size() >= 2) {
            sweep::keep_off_cores(usable, {rank_cores[0], rank_cores[1]});
        }
        settings.launcher_version = identity.version_line;
    } else {
        settings.launch.words = o.launcher;
        settings.launcher_version = sweep::identify_launcher(o.launcher.front()).version_line;
    }
    return sweep::run_sweep(settings, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char **argv)
{
    sweep::RunOptions run_options;
    sweep::PlotOptions plot_options;
    sweep::CompareOptions compare_options;
    run_options.launcher = sweep::split_launcher_words(argc, argv);

    CLI::App app{"latency-sweep: the latency curve of the latency benchmark, with statistics, files, plots and "
                 "regression checks."};
    app.set_version_flag("--version", sweep::version_line("latency-sweep"), "Print the version and exit");
    app.require_subcommand(1);
    CLI::App *run = sweep::add_run_command(app, run_options);
    CLI::App *plot = sweep::add_plot_command(app, plot_options);
    CLI::App *compare = sweep::add_compare_command(app, compare_options);
    sweep::MatrixOptions matrix_options;
    CLI::App *matrix = sweep::add_matrix_command(app, matrix_options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    if (!run_options.launcher.empty() && !run->parsed() && !matrix->parsed()) {
        std::cerr << "latency-sweep: launcher words after -- belong to the run and matrix verbs\n";
        return 2;
    }

    if (run->parsed()) {
        return run_command(run_options);
    }
    if (matrix->parsed()) {
        try {
            return sweep::run_matrix(sweep::matrix_settings(matrix_options, run_options.launcher), std::cout, std::cerr);
        } catch (const std::exception &error) {
            std::cerr << "latency-sweep: " << error.what() << '\n';
            return 2;
        }
    }
    if (plot->parsed()) {
        return sweep::plot_files(plot_options.inputs, plot_options.output, std::cerr);
    }
    if (compare->parsed()) {
        return sweep::compare_files(compare_options.base, compare_options.now, compare_options.threshold_percent / 100.0,
                                    std::cout, std::cerr);
    }
    return 2;
}
