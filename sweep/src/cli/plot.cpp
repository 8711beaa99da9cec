#include "cli/plot.hpp"

#include "base/units.hpp"
#include "files/ab_record.hpp"
#include "files/matrix_record.hpp"
#include "files/replace_file.hpp"
#include "plot/ab_plot.hpp"
#include "plot/plot.hpp"

#include <fmt/format.h>

#include <iostream>

namespace sweep {

CLI::App *add_plot_command(CLI::App &app, PlotOptions &o)
{
    CLI::App *plot = app.add_subcommand(
        "plot", "Draw saved sweeps (CSV, or the JSON beside it) in one log-log picture, one sweep's runs against "
                "time (--timeline), or an ab file (CSV or JSON) as its ratios by size.");
    plot->add_option("inputs", o.inputs, "Sweep files (CSV or JSON), one series each, or one ab file")
        ->required()
        ->check(CLI::ExistingFile);
    plot->add_option("-o,--output", o.output, "The picture: FILE.svg or FILE.png")->required();
    plot->add_option("--label", o.labels,
                     "Name of a series, once per input in order (default: the label given to run, else the MPI "
                     "library and cores)");
    plot->add_flag("--timeline", o.timeline,
                   "Draw each run's figure against the time it ran, one series per size (one sweep's JSON)");
    plot->add_option("--sizes", o.sizes, "With --timeline: the sizes to draw, e.g. 8,1K,64K (default: all)");
    return plot;
}

int plot_verb(const PlotOptions &o)
{
    // The picture is never one of the files it is drawn from, nor the CSV or JSON read with one.
    try {
        std::vector<std::pair<std::string, std::string>> inputs;
        for (const std::string &input : o.inputs) {
            inputs.emplace_back("input", input);
        }
        check_outputs_apart_from_inputs({{"-o", o.output}}, inputs);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    for (const std::string &input : o.inputs) {
        if (is_matrix_file(input)) {
            std::cerr << fmt::format(
                "latency-sweep: {} is a matrix's file, not a sweep's; a matrix's heatmap is drawn by the matrix: "
                "latency-sweep matrix --resume {} -o FILE.svg{}, which measures nothing when every pair has its runs\n",
                input, input,
                is_json_file(input) ? ""
                                    : " with the options it was measured with (--cores or --hosts, --repeats; its "
                                      "JSON, given to --resume, needs none)");
            return 2;
        }
    }
    if (!o.timeline) {
        for (const std::string &input : o.inputs) {
            if (!is_ab_file(input)) {
                continue;
            }
            if (o.inputs.size() > 1) {
                std::cerr << "latency-sweep: " << input << " is an ab file; an ab file is drawn alone\n";
                return 2;
            }
            return plot_ab_file(input, o.output, std::cerr);
        }
    }
    PlotRequest request;
    request.inputs = o.inputs;
    request.labels = o.labels;
    request.output = o.output;
    request.timeline = o.timeline;
    try {
        if (!o.sizes.empty() && !o.timeline) {
            throw std::invalid_argument("--sizes goes with --timeline");
        }
        if (o.labels.size() > o.inputs.size()) {
            throw std::invalid_argument("more --label than inputs");
        }
        if (!o.sizes.empty()) {
            request.sizes = parse_size_list(o.sizes);
        }
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    return plot_files(request, std::cerr);
}

}  // namespace sweep
