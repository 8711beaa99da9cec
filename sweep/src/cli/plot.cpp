/*
 * Declares the options of the plot verb and copies the parsed values into a request for
 * plot_files. CLI11 itself checks that each input exists and that an output is named, and
 * plot_verb adds only the check for missing inputs. Everything else, such as the sizes text and
 * how the options combine, is passed on as typed.
 */
#include "cli/plot.hpp"

#include "cli/common.hpp"
#include "verbs/plot.hpp"

#include <iostream>

namespace sweep {

CLI::App *add_plot_command(CLI::App &app, PlotOptions &o)
{
    CLI::App *plot = app.add_subcommand(
        "plot", "Draw saved sweeps (CSV, or the JSON beside it) in one log-log picture, one sweep's runs against "
                "time (--timeline), an ab file (CSV or JSON) as its ratios by size, or two matrices' files (before, "
                "after) as the heatmap of each pair's change.");
    plot->footer("Exit status: 0 drawn, 2 bad input (a file unreadable or without a figure, options that do not go "
                 "together, a picture that cannot be written), 3 gnuplot missing or failed.");
    // Not required here: CLI11 would name the positional by its internal name; plot_verb says what is missing.
    plot->add_option("inputs", o.inputs, "Sweep files (CSV or JSON), one series each, or one ab file")
        ->check(CLI::ExistingFile);
    // CLI11 refuses a command line without an output while parsing, so the message in plot_verb
    // about missing inputs is reached only when -o was given.
    add_output_option(*plot, "-o,--output", o.output, "The picture: FILE.svg or FILE.png")->required();
    // Labels belong to the inputs by position, so the order of both lists must be kept on the way
    // to the request; their numbers are not compared here.
    plot->add_option("--label", o.labels,
                     "Name of a series, once per input in order (default: the label given to run, else the MPI "
                     "library and cores)");
    plot->add_flag("--timeline", o.timeline,
                   "Draw each run's figure against the time it ran, one series per size (one sweep's JSON)");
    plot->add_flag("--tails", o.tails,
                   "Draw one sweep of run --tails as its percentiles of single round trips against 1/(1 - p), one "
                   "line per size");
    plot->add_option("--sizes", o.sizes, "With --timeline or --tails: the sizes to draw, e.g. 8,1K,64K (default: all)");
    plot->add_flag("--side-by-side", o.side_by_side,
                   "With two matrices' files: both heatmaps side by side on one colour scale, in place of the "
                   "heatmap of each pair's change");
    return plot;
}

ExitStatus plot_verb(const PlotOptions &o)
{
    if (o.inputs.empty()) {
        std::cerr << "latency-sweep: plot needs the files to draw, e.g. latency-sweep plot sweep.csv -o sweep.svg\n"
                     "latency-sweep: `latency-sweep plot --help` lists its options\n";
        return ExitStatus::refused;
    }
    // Each option is copied by hand, so a field added to PlotOptions has no effect until it is
    // copied here too.
    PlotRequest request;
    request.inputs = o.inputs;
    request.labels = o.labels;
    request.output = o.output;
    request.timeline = o.timeline;
    request.sizes = o.sizes;
    request.side_by_side = o.side_by_side;
    request.tails = o.tails;
    // Only stderr is handed over, for messages; the picture goes to the path in request.output.
    return plot_files(request, std::cerr);
}

}  // namespace sweep
