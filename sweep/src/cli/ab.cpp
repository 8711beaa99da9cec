/*
 * Defines the command line of the ab verb and starts its measurement. add_ab_command binds the
 * options to the fields of an AbOptions, which must therefore outlive the parsing; ab_verb then
 * has ab_settings turn the filled options and the launcher words into settings, and hands those to
 * run_ab. Input that ab_settings rejects with an exception ends the verb before run_ab is called.
 */
#include "cli/ab.hpp"

#include "cli/common.hpp"
#include "process/interrupt.hpp"

#include <iostream>
#include <utility>

namespace sweep {

CLI::App *add_ab_command(CLI::App &app, AbOptions &o)
{
    CLI::App *ab = app.add_subcommand(
        "ab", "Measure two variants (binary, environment, cores) in pairs, back to back, and judge each size on "
              "the pairs' ratios new/base.");
    // With a threshold of 5% the band is 0.95 to 1.05: an interval of 0.98 to 1.03 is same, 1.06
    // to 1.10 regressed, 0.90 to 0.94 improved, and 1.02 to 1.08 unclear because it crosses an
    // edge. The statuses are written out by hand and must follow ExitStatus, where 3 means a
    // failed run for this verb.
    ab->footer("Words after -- replace the built-in launcher for both sides, e.g. -- srun -n 2 -N 2. A size is same "
               "when the ratio's interval lies wholly inside 1 +- the threshold, REGRESSED when wholly above, "
               "improved when wholly below, and unclear otherwise; unclear sizes get further pairs up to "
               "--max-repeats or the --time-budget. Exit status: 0 no size regressed, 1 a size regressed, 2 bad input, "
               "3 a run failed, "
               "4 (with --fail-unclear) no size regressed but one is left unclear, 130 interrupted.");
    ab->add_option("--sizes", o.sizes,
                   "Sizes: a list and/or ranges with K and M suffixes, e.g. 0,8,1K or 1K-1M (powers of two); "
                   "default 0-4M");
    // The pointers to this option and the next two are kept for the exclusions of --resume below.
    auto *repeats = ab->add_option("--repeats", o.repeats,
                                   "Pairs every size gets (passes over all the sizes) before the first look")
                        ->check(CLI::Range(1, 1000000))
                        ->capture_default_str();
    auto *max_repeats =
        ab->add_option("--max-repeats", o.max_repeats,
                       "The most pairs a size may take: a size still unclear gets further passes, 3 pairs between "
                       "looks, up to this many (the --repeats when below them) or the --time-budget")
            ->check(CLI::Range(1, 1000000))
            ->capture_default_str();
    auto *time_budget =
        ab->add_option("--time-budget", o.time_budget,
                       "Seconds for all the sizes' pairs: unclear sizes get further passes while a pass fits in it, "
                       "and the later looks spend more of the error than the early ones (0: bound by --max-repeats "
                       "alone; every size gets 6 pairs at least, and --repeats while they fit)")
            ->capture_default_str();
    // This must come before the next statement: get_option throws when the subcommand has no
    // option of that name yet.
    add_round_trip_options(*ab, o.loop, o.skip, o.window_ms);
    ab->get_option("--skip")->description("Untimed warm-up round trips per run, the same at every size (default: by "
                                          "volume, per size: the most of enough to send 64 MiB each way but at most "
                                          "1000, a quarter of the timed round trips, and 10)");
    ab->add_option("--base-latency", o.base_latency,
                   "The base side's benchmark binary (default: the one beside this tool; given, --engine runs)");
    ab->add_option("--new-latency", o.new_latency,
                   "The new side's benchmark binary (default: the one beside this tool; given, --engine runs)");
    // Any other word is refused while the command line is parsed, before ab_verb runs. The field's
    // initial value is not shown as a default, since the default depends on the launcher and the
    // binaries given.
    ab->add_option("--engine", o.engine,
                   "job: each side's runs in one MPI job of its own, both standing for the whole ab (latency-sizes; "
                   "Hydra or Open MPI; the default with the built-in launcher and no --base-latency or "
                   "--new-latency); runs: one launch of the benchmark per run")
        ->check(CLI::IsMember({"job", "runs"}));
    ab->add_option("--base-env", o.base_env, "NAME=VALUE for the base side's ranks (repeatable)");
    ab->add_option("--new-env", o.new_env, "NAME=VALUE for the new side's ranks (repeatable)");
    // The comma as delimiter lets "0,2" arrive as two values.
    ab->add_option("--base-cores", o.base_cores, "The two CPUs of the base side's ranks (default: the new side's)")
        ->delimiter(',')
        ->expected(1, CLI::detail::expected_max_vector_size);  // any count: the tool's own check says what it takes
    ab->add_option("--new-cores", o.new_cores, "The two CPUs of the new side's ranks (default: the base side's)")
        ->delimiter(',')
        ->expected(1, CLI::detail::expected_max_vector_size);  // any count: the tool's own check says what it takes
    add_output_option(*ab, "--csv", o.csv, "Write every run (size, pass, side, start time, figure) to this CSV file");
    add_output_option(*ab, "--json", o.json,
                      "Write every size's figures, levels, comparison and runs to this JSON file");
    add_output_option(*ab, "--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    ab->add_option("--threshold", o.threshold,
                   "The band of no change: same when the ratio's interval lies inside 1 +- this, regressed when above, "
                   "improved when below (5% or 0.05; a bare number below 1 is a fraction, from 1 up a percentage)")
        ->capture_default_str();
    ab->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
    ab->add_flag("--fail-unclear", o.fail_unclear,
                 "Exit with status 4 when no size regressed but a size is left unclear (for a gate that needs a "
                 "verdict at every size)");
    // CLI11 applies an exclusion only to options that were given on the command line, so the
    // defaults of --repeats and the others do not clash with --resume.
    auto *resume = ab->add_option("--resume", o.resume,
                                  "Continue the interrupted ab of this JSON file: its options, sides and order come "
                                  "from the file, and only the pairs it lacks are measured");
    // A resumed ab measures as it began: the options that shape the pairs come from its file.
    resume->excludes(repeats)->excludes(max_repeats)->excludes(time_budget);
    // These are looked up by name, so each must have been added above, or get_option throws while
    // the command line is being built. A new option that shapes the pairs belongs in this list
    // too. --csv, --markdown and --fail-unclear are left out and can be given along with --resume.
    for (const char *name : {"--sizes", "--loop", "--skip", "--window-ms", "--base-latency", "--new-latency",
                             "--base-cores", "--new-cores", "--json", "--threshold", "--timeout", "--engine"}) {
        resume->excludes(ab->get_option(name));
    }
    return ab;
}

// Expects options that have already been parsed, with the words after -- passed separately as the
// launcher. The status it returns is the verb's outcome, for the caller to turn into the process's
// exit status.
ExitStatus ab_verb(const AbOptions &o, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    AbSettings settings;
    try {
        // Only the making of the settings is inside the try, so that just an error found there is
        // reported as refused input; an exception out of run_ab would pass on to the caller.
        settings = ab_settings(o, launcher);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    // The settings are moved because nothing here needs them afterwards.
    return run_ab(std::move(settings), std::cout, std::cerr);
}

}  // namespace sweep
