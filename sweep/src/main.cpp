// latency-sweep: the benchmark's whole latency curve, with statistics, exports, plots and regression checks.
//
//   latency-sweep run [options] [-- LAUNCHER WORDS...]
//   latency-sweep plot A.csv [B.csv ...] -o FILE.svg|FILE.png
//   latency-sweep compare BASE.csv NEW.csv [--threshold PERCENT]
//   latency-sweep matrix [--cores LIST | --hosts LIST | --hostfile FILE] [options] [-- LAUNCHER WORDS...]
//   latency-sweep ab --base-latency PATH --new-latency PATH [options] [-- LAUNCHER WORDS...]
//   latency-sweep steps [--sizes RANGE] [--threshold US] [options] [-- LAUNCHER WORDS...]
//
// Only the dispatch is here: each verb's command line and settings are in cli/ (docs/architecture.md).

#include "base/exit_status.hpp"
#include "base/version.hpp"
#include "cli/ab.hpp"
#include "cli/common.hpp"
#include "cli/compare.hpp"
#include "cli/matrix.hpp"
#include "cli/plot.hpp"
#include "cli/run.hpp"
#include "cli/steps.hpp"
#include "cli/suggest.hpp"
#include "process/process_tree.hpp"

#include <csignal>
#include <iostream>

int main(int argc, char **argv)
{
    // Whatever a job's helpers leave behind when they lose their parent comes back to this tool, to be ended.
    sweep::adopt_orphans();
    // Past a file size limit (ulimit -f) a write then fails with EFBIG and takes the failed-write path (a message,
    // exit status 2, the files as they were, the job ended) instead of killing the tool mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> launcher = sweep::split_launcher_words(argc, argv);
    sweep::RunOptions run_options;
    sweep::PlotOptions plot_options;
    sweep::CompareOptions compare_options;
    sweep::MatrixOptions matrix_options;
    sweep::AbOptions ab_options;
    sweep::StepsOptions steps_options;

    CLI::App app{"latency-sweep: the latency curve of the latency benchmark, with statistics, files, plots and "
                 "regression checks."};
    app.set_version_flag("--version", sweep::version_line("latency-sweep"), "Print the version and exit");
    app.require_subcommand(1);
    CLI::App *run = sweep::add_run_command(app, run_options);
    CLI::App *plot = sweep::add_plot_command(app, plot_options);
    CLI::App *compare = sweep::add_compare_command(app, compare_options);
    CLI::App *matrix = sweep::add_matrix_command(app, matrix_options);
    CLI::App *ab = sweep::add_ab_command(app, ab_options);
    CLI::App *steps = sweep::add_steps_command(app, steps_options);
    sweep::check_numbers_as_decimals(app);
    // The verb's status, turned into the process's here only.
    return sweep::exit_code([&] {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError &error) {
            if (error.get_exit_code() == 0) {
                app.exit(error);  // --help, --version: printed, and done
                return sweep::ExitStatus::success;
            }
            std::cerr << sweep::parse_error_message(app, error, std::vector<std::string>(argv + 1, argv + argc));
            return sweep::ExitStatus::refused;
        }
        if (!launcher.empty() && !run->parsed() && !matrix->parsed() && !ab->parsed() && !steps->parsed()) {
            std::cerr << "latency-sweep: launcher words after -- belong to the run, matrix, ab and steps verbs\n";
            return sweep::ExitStatus::refused;
        }
        if (run->parsed()) {
            return sweep::run_verb(run_options, launcher);
        }
        if (matrix->parsed()) {
            return sweep::matrix_verb(matrix_options, launcher);
        }
        if (ab->parsed()) {
            return sweep::ab_verb(ab_options, launcher);
        }
        if (steps->parsed()) {
            return sweep::steps_verb(steps_options, launcher);
        }
        if (plot->parsed()) {
            return sweep::plot_verb(plot_options);
        }
        if (compare->parsed()) {
            return sweep::compare_verb(compare_options);
        }
        return sweep::ExitStatus::refused;
    }());
}
