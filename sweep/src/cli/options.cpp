/*
 * Builds the run, plot and compare sub-commands on a CLI11 app and cuts the launcher's words off
 * argv. Options are bound by reference to the fields of the caller's struct, which CLI11 fills
 * while parsing, so the struct must outlive the parse and holds the user's values only after it.
 * split_launcher_words has to come before the parse, which is to see the shortened argc.
 */
#include "cli/options.hpp"

#include <cstring>

namespace sweep {

// The app owns the sub-command; the pointer returned is for the caller to look at.
// capture_default_str copies a field's value into the help text at this moment, so the struct must
// already hold its defaults.
CLI::App *add_run_command(CLI::App &app, RunOptions &o)
{
    CLI::App *run = app.add_subcommand("run", "Measure every size, several runs each, and print a table.");
    run->footer("Words after -- replace the built-in launcher, e.g. -- srun -n 2 -N 2");
    run->add_option("--sizes", o.sizes,
                    "Sizes: a list and/or ranges with K and M suffixes, e.g. 0,8,1K or 1K-1M (powers of two); "
                    "default 0-4M");
    run->add_option("--repeats", o.repeats, "Runs per size")->check(CLI::Range(1, 1000000))->capture_default_str();
    // Kept as text because it is a number or "auto"; no check is attached, so the parse accepts
    // any word.
    run->add_option("--loop", o.loop, "Timed round trips per run, or auto (a window of --window-ms)")
        ->capture_default_str();
    run->add_option("--skip", o.skip, "Untimed warm-up round trips per run")
        ->check(CLI::Range(0LL, 2000000000LL))
        ->capture_default_str();
    run->add_option("--window-ms", o.window_ms, "The timed window --loop auto aims at, in milliseconds")
        ->check(CLI::Range(1.0, 600000.0))
        ->capture_default_str();
    // The delimiter lets "--cores 2,3" count as two values, as "--cores 2 3" does; expected(2)
    // makes CLI11 refuse any other number of them.
    run->add_option("--cores", o.cores,
                    "The two CPUs the built-in launcher binds the ranks to (default: the first two this process "
                    "may use)")
        ->delimiter(',')
        ->expected(2);
    run->add_option("--latency", o.latency, "The benchmark binary (default: the one beside this tool)");
    run->add_option("--label", o.label, "Name of the series in the files and plots (default: the host name)");
    run->add_option("--csv", o.csv, "Write the summary of each size to this CSV file");
    run->add_option("--json", o.json, "Write the whole sweep, every run included, to this JSON file");
    run->add_flag("--keep-going", o.keep_going, "Record a failed run and go on");
    run->add_flag("--sequential", o.sequential,
                  "Run each size's runs back to back (the files then fill size by size) instead of one run of every "
                  "size per pass");
    run->add_option("--timeout", o.timeout_s, "Stop a run that takes longer than this many seconds (0: never)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    return run;
}

CLI::App *add_plot_command(CLI::App &app, PlotOptions &o)
{
    CLI::App *plot = app.add_subcommand("plot", "Draw saved sweeps (CSV) in one log-log picture.");
    plot->add_option("inputs", o.inputs, "Sweep CSV files, one series each")->required()->check(CLI::ExistingFile);
    plot->add_option("-o,--output", o.output, "The picture: FILE.svg or FILE.png")->required();
    return plot;
}

CLI::App *add_compare_command(CLI::App &app, CompareOptions &o)
{
    // Positionals fill in the order they are added, so the first file is BASE and the second NEW.
    CLI::App *compare = app.add_subcommand("compare", "Say, size by size, whether NEW regressed against BASE.");
    compare->add_option("base", o.base, "The reference sweep (CSV)")->required();
    compare->add_option("new", o.now, "The sweep to judge (CSV)")->required();
    compare->add_option("--threshold", o.threshold_percent,
                        "Percent by which the new median must exceed the base one to count as a regression")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    return compare;
}

std::vector<std::string> split_launcher_words(int &argc, char **argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            for (int j = i + 1; j < argc; ++j) {
                words.emplace_back(argv[j]);
            }
            // With "tool run -- srun -n 2", argc falls from 6 to 2 and the words are srun, -n and
            // 2. The "--" itself goes to neither side, and a later "--" stays among the words.
            argc = i;
            break;
        }
    }
    return words;
}

}  // namespace sweep
