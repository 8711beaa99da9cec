/*
 * Declares the options of the run verb and carries them to the sweep. CLI11 writes into the
 * caller's RunOptions, which must outlive the parse, and refuses --resume beside an option that
 * shapes the runs. run_verb then has sweep_settings combine the options with the launcher words
 * and moves the result into run_sweep. An exception while the settings are made is printed and
 * becomes ExitStatus::refused, before the sweep starts.
 */
#include "cli/run.hpp"

#include "cli/common.hpp"
#include "process/interrupt.hpp"
#include "verbs/run.hpp"

#include <iostream>
#include <utility>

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
    // Must come before the next statement: get_option throws when the name has not been declared.
    add_round_trip_options(*run, o.loop, o.skip, o.window_ms);
    // Replaces the shared help text, since this verb chooses the warm-up itself when --skip is
    // absent. By the rule given, a 512 KiB message warms up for 20 + 30 = 50 ms, and one of 1 MiB
    // or more for 80 ms.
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
    add_output_option(*run, "--csv", o.csv, "Write the summary of each size to this CSV file");
    add_output_option(*run, "--json", o.json, "Write the whole sweep, every run included, to this JSON file");
    add_output_option(*run, "--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    // The pointer is kept for the exclusions at the end, which can be declared only once the other
    // options exist.
    auto *resume =
        run->add_option("--resume", o.resume,
                        "Continue the interrupted sweep of this JSON file, with the options it records (launcher words "
                        "of one's own given again after --; the CSV and Markdown beside the JSON)");
    run->add_flag("--keep-going", o.keep_going, "Record a failed run and go on");
    run->add_flag("--sequential", o.sequential,
                  "Run each size's runs back to back (the files then fill size by size) instead of one run of every "
                  "size per pass");
    run->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
    // Its default hangs on the launcher words and --latency, which are not known while options are
    // declared, so the help describes it and no value is captured.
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
        // The exclusion goes by whether an option is typed, so even one that repeats the recorded
        // value is refused beside --resume. --csv and --markdown are not in the list and may
        // accompany it. A new option that shapes the runs has to be added to the list, and each
        // name in it must be declared above or get_option throws.
        resume->excludes(run->get_option(name));
    }
    return run;
}

ExitStatus run_verb(const RunOptions &o, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    SweepSettings settings;
    try {
        // Bad values that CLI11 let through surface here as exceptions. The try ends before the
        // sweep, so a failure during the measurement is not reported as refused input.
        settings = sweep_settings(o, launcher);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    // The settings are moved, so they must not be read after this call.
    return run_sweep(std::move(settings), std::cout, std::cerr);
}

}  // namespace sweep
