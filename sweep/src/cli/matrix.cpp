/*
 * Declares the options of the matrix verb and carries the parsed values to the measurement. CLI11
 * writes into the caller's MatrixOptions, and a callback after the parse notes in the same object
 * which options were typed. matrix_verb then has matrix_settings combine the options with the
 * launcher words, and passes the result to run_matrix. An exception while the settings are made is
 * printed and becomes ExitStatus::refused, so run_matrix starts only on accepted settings.
 */
#include "cli/matrix.hpp"

#include <iostream>

#include "cli/common.hpp"
#include "process/interrupt.hpp"
#include "settings/parsers.hpp"

namespace sweep {

// The sub-command keeps references to the fields of `options` and its callback captures the whole
// object, so `options` must stay alive and in place until parsing is over. The returned pointer is
// owned by `app`.
CLI::App *add_matrix_command(CLI::App &app, MatrixOptions &options)
{
    CLI::App *matrix =
        app.add_subcommand("matrix", "Latency between every pair of cores (or hosts), to find the slow link");
    matrix->footer("Words after -- replace the built-in launcher (without a process count or placement, which this "
                   "tool adds), e.g. -- mpiexec.mpich -iface ib0, or -- srun in a Slurm allocation. A pair is slow "
                   "when the interval of its figure lies wholly above the typical pair's by more than the threshold "
                   "and 0.1 us, typical when wholly at or below that, unclear otherwise. Exit status: 0 done, 1 a "
                   "pair could not be placed or a run failed, 2 bad input, 3 the heatmap could not be drawn, 4 (with "
                   "--fail-unclear) a pair left unclear, 130 interrupted.");
    // The option pointers of --cores, --hosts and --hostfile are kept because the exclusions below
    // are declared between them.
    auto *cores = matrix
                      ->add_option("--cores", options.cores,
                                   "Cores to pair, e.g. 0-3,8 (default: every core this process may run on)")
                      ->check(not_empty("0-3,8"));
    auto *hosts = matrix->add_option("--hosts", options.hosts, "Hosts to pair, e.g. node1,node2,node3")
                      ->check(not_empty("node1,node2"));
    auto *hostfile =
        matrix->add_option("--hostfile", options.hostfile, "Hosts to pair, one per line")->check(not_empty("FILE"));
    // An exclusion in CLI11 works both ways, so these two statements cover all three pairs: hosts
    // with cores, hosts with hostfile, hostfile with cores. At most one source of nodes gets
    // through the parse, and with none given the default cores apply.
    hosts->excludes(cores)->excludes(hostfile);
    hostfile->excludes(cores);
    matrix->add_option("--sizes", options.size, "The message size of every run, one (8, 4K, 1M)")
        ->capture_default_str();
    // Writes into the same field as --sizes, so the rest of the program sees no difference; only
    // the list of given options records it as "--size". The empty group is what keeps it out of
    // the help.
    matrix->add_option("--size", options.size)->group("");  // the old spelling, hidden, for scripts that use it
    // The default depends on what is paired and how many there are, so the help spells it out and
    // no captured default is shown. --window-ms below is declared the same way for the same
    // reason.
    matrix
        ->add_option("--repeats", options.repeats,
                     "Runs per pair; with --first-repeats, the most a pair gets (default: 15 for cores, 12 for a "
                     "matrix of 12 cores or more, 3 for hosts)")
        ->check(CLI::Range(1LL, most_repeats));
    // With --first-repeats 8 --repeats 16, a pair that is settled after 8 runs stops there, and
    // one that is not gets 8 more and reaches the limit. The two ranges are checked separately
    // here, each from 1 to most_repeats.
    matrix
        ->add_option("--first-repeats", options.first_repeats,
                     "Runs every pair gets first; then only the pairs that cannot say yet (unclear, or standing out in "
                     "one spell only) get as many more at a time, up to --repeats (e.g. --first-repeats 8 --repeats "
                     "16 --window-ms 10; default: none, every pair --repeats runs)")
        ->check(CLI::Range(1LL, most_repeats));
    matrix->add_option("--loop", options.loop, "Timed round trips per run, or auto")->capture_default_str();
    matrix->add_option("--window-ms", options.window_ms,
                       "The timed window --loop auto aims at, in milliseconds (1 to 600000; default: 20, 10 for a "
                       "matrix of 12 cores or more)");
    // Both margins in the help must be exceeded, so the larger decides: at a typical 0.2 us, 25%
    // is 0.05 us and the 0.1 us counts; at 2 us, 25% is 0.5 us and the percentage counts.
    matrix
        ->add_option(
            "--threshold", options.threshold,
            "Slow pairs: those whose figure's interval (their lower level; with fewer than four runs, their "
            "median) lies above the typical pair's figure by more than this and 0.1 us (25% or 0.25; a bare number "
            "below 1 is a fraction, from 1 up a percentage)")
        ->capture_default_str();
    matrix->add_option("--latency", options.latency, "The benchmark binary (default: the one beside this tool)");
    add_output_option(*matrix, "--csv", options.csv, "Write every run to this CSV file");
    add_output_option(*matrix, "--json", options.json, "Write every run to this JSON file");
    add_output_option(*matrix, "--markdown", options.markdown,
                      "Write the table of medians as GitHub-flavoured Markdown to this file");
    add_output_option(*matrix, "-o,--output", options.output, "Draw the heatmap to this .svg or .png file");
    // IsMember compares the exact text, so another word or another case is refused while parsing
    // and later code meets only these two spellings. The same holds for --heatmap-shows and
    // --engine.
    matrix
        ->add_option("--heatmap-order", options.heatmap_order,
                     "The heatmap's nodes: listed (as given: a hostfile's or the allocation's order, so that a slow "
                     "switch's nodes show as a block) or figure (each node's typical figure, fastest first)")
        ->capture_default_str()
        ->check(CLI::IsMember({"listed", "figure"}));
    matrix
        ->add_option("--heatmap-shows", options.heatmap_shows,
                     "The heatmap's cells: figure (the figure each pair is judged on) or tail (its 99.9th percentile "
                     "of single round trips, the pairs whose tail stands out framed; a matrix measured with --tails)")
        ->capture_default_str()
        ->check(CLI::IsMember({"figure", "tail"}));
    add_output_option(*matrix, "--summary", options.summary,
                      "Write a row per pair to this CSV file: the figure judged, its interval, its levels, the median, "
                      "the verdict (slow, typical, unclear) and why");
    matrix->add_flag("--fail-unclear", options.fail_unclear,
                     "Exit with status 4 when no run failed but a pair is left unclear (for a gate that needs a "
                     "verdict at every pair)");
    // Excludes no other option, unlike --resume of the run verb: options may be typed again beside
    // it, and the list built in the callback below tells which were.
    matrix->add_option("--resume", options.resume,
                       "Continue the matrix of this JSON with the settings it records (an option that differs is "
                       "refused), or the runs of this CSV with the options given again");
    matrix->add_flag("--sequential", options.sequential,
                     "Run each pair's runs back to back (default: one run of every pair per pass)");
    // Pairs that share a node cannot run together, so 4 nodes with their 6 pairs allow at most 2
    // pairs at once and need 3 rounds under "all".
    matrix
        ->add_option("--concurrent", options.concurrent,
                     "Measure up to this many pairs that share no core or host at once, each its own job, in the "
                     "rounds of a round-robin (all: every node in a pair each round)")
        ->capture_default_str();
    matrix->add_option("--timeout", options.timeout,
                       "Stop a job that runs longer than this many seconds (0: never); with --engine job, the least "
                       "time a round of the job may take before the job is ended as hung");
    // No default is captured because the choice depends on the launcher and on --latency, as the
    // help says.
    matrix
        ->add_option("--engine", options.engine,
                     "job: the whole matrix in one MPI job (latency-matrix, one rank a node; the default where the "
                     "launcher can place it and no --latency is given); runs: one launch of the benchmark per run")
        ->check(CLI::IsMember({"job", "runs"}));
    matrix->add_flag("--tails", options.tails,
                     "Also time each round trip (one clock read a round trip, with --engine job): each pair's 99.9th "
                     "percentile of single round trips beside its figure, and the cores or hosts whose tails stand "
                     "out named noisy");
    // The delimiter makes "--exclude 3,5" and "--exclude 3 --exclude 5" fill the list alike.
    matrix
        ->add_option("--exclude", options.exclude,
                     "Leave this core or host out (a lost node): its pairs are not measured; repeat or comma-list")
        ->delimiter(',');
    matrix->add_option("--job-program", options.job_program,
                       "The one-job engine's MPI program (default: latency-matrix beside this tool)");
    // Which options were given, for a resumed matrix to hold them against the settings it records.
    matrix->callback([matrix, &options] {
        // The list is rebuilt from nothing, so that a second parse with the same app does not add
        // to the names of the first.
        options.given.clear();
        for (const CLI::Option *option : matrix->get_options()) {
            // count() tells whether an option was typed, not whether its value differs from the
            // default, so a default typed out is listed too. An option without a long name is
            // passed over, as front() needs one.
            if (option->count() > 0 && !option->get_lnames().empty()) {
                // CLI11 stores long names without their dashes, hence the prefix. An option typed
                // in its short form is listed under its long one: "-o map.svg" gives "--output".
                options.given.push_back("--" + option->get_lnames().front());
            }
        }
    });
    return matrix;
}

ExitStatus matrix_verb(const MatrixOptions &options, const std::vector<std::string> &launcher)
{
    // From here on Ctrl-C stops whatever runs, --version included, and ends the verb with 130.
    interrupt::install();
    MatrixSettings settings;
    try {
        // Only this step is inside the try: an exception here means refused input, whereas one
        // thrown by run_matrix would reach the caller instead of being reported as bad input.
        settings = matrix_settings(options, launcher);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    return run_matrix(settings, std::cout, std::cerr);
}

}  // namespace sweep
