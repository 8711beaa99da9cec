#include "cli/plot.hpp"

#include "base/units.hpp"
#include "files/ab_record.hpp"
#include "files/matrix_record.hpp"
#include "files/replace_file.hpp"
#include "plot/ab_plot.hpp"
#include "plot/gnuplot.hpp"
#include "plot/heatmap.hpp"
#include "plot/plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

namespace sweep {

CLI::App *add_plot_command(CLI::App &app, PlotOptions &o)
{
    CLI::App *plot = app.add_subcommand(
        "plot", "Draw saved sweeps (CSV, or the JSON beside it) in one log-log picture, one sweep's runs against "
                "time (--timeline), an ab file (CSV or JSON) as its ratios by size, or two matrices' files (before, "
                "after) as the heatmap of each pair's change.");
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
    plot->add_flag("--side-by-side", o.side_by_side,
                   "With two matrices' files: both heatmaps side by side on one colour scale, in place of the "
                   "heatmap of each pair's change");
    return plot;
}

namespace {

// A matrix file's nodes in the matrix's order: its JSON's, or for a CSV the order they first appear in.
std::vector<std::string> matrix_nodes(const std::string &path, const std::vector<PairRecord> &pairs)
{
    std::vector<std::string> nodes;
    if (is_json_file(path)) {
        const nlohmann::json options = read_matrix_json(path).document.value("options", nlohmann::json::object());
        for (const nlohmann::json &node : options.value("nodes", nlohmann::json::array())) {
            nodes.push_back(node.is_string() ? node.get<std::string>() : node.dump());
        }
    }
    for (const PairRecord &pair : pairs) {
        for (const std::string &node : {pair.a, pair.b}) {
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
                nodes.push_back(node);
            }
        }
    }
    return nodes;
}

// Two matrices, before and after, as the heatmap of each pair's change.
int plot_matrix_change(const std::string &before_path, const std::string &after_path, const std::string &output,
                       bool side_by_side, std::ostream &err)
{
    std::string script;
    try {
        const std::string format = picture_format(output);
        const std::vector<PairRecord> before = read_matrix_runs(before_path);
        const std::vector<PairRecord> after = read_matrix_runs(after_path);
        if (before.empty() || after.empty()) {
            throw std::invalid_argument(
                fmt::format("{} has no run: nothing to compare", before.empty() ? before_path : after_path));
        }
        for (const std::vector<PairRecord> *pairs : {&before, &after}) {
            for (const PairRecord &pair : *pairs) {
                if (pair.size != before.front().size) {
                    throw std::invalid_argument(
                        fmt::format("{} and {} hold runs of {} and {}: a change is drawn between matrices of one size",
                                    before_path, after_path, format_size(before.front().size), format_size(pair.size)));
                }
            }
        }
        std::vector<std::string> nodes = matrix_nodes(before_path, before);
        for (const std::string &node : matrix_nodes(after_path, after)) {
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) {
                nodes.push_back(node);
            }
        }
        const bool cores = std::all_of(nodes.begin(), nodes.end(), [](const std::string &node) {
            return !node.empty() && node.find_first_not_of("0123456789") == std::string::npos;
        });
        const std::string noun = cores ? "core" : "host";
        script = side_by_side ? side_by_side_heatmap_script(nodes, before, after, format, noun, before_path, after_path)
                              : change_heatmap_script(nodes, before, after, format, noun, before_path, after_path);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    return draw_with_gnuplot(script, output, err);
}

}  // namespace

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
    const auto matrices = std::count_if(o.inputs.begin(), o.inputs.end(), is_matrix_file);
    if (matrices == 2 && o.inputs.size() == 2 && !o.timeline && o.labels.empty() && o.sizes.empty()) {
        return plot_matrix_change(o.inputs[0], o.inputs[1], o.output, o.side_by_side, std::cerr);
    }
    if (o.side_by_side) {
        std::cerr << "latency-sweep: --side-by-side draws two matrices' files (before, after), alone\n";
        return 2;
    }
    for (const std::string &input : o.inputs) {
        if (is_matrix_file(input)) {
            std::cerr << fmt::format(
                "latency-sweep: {} is a matrix's file, not a sweep's; a matrix's heatmap is drawn by the matrix: "
                "latency-sweep matrix --resume {} -o FILE.svg{}, which measures nothing when every pair has its "
                "runs; two matrices alone, before and after, give the heatmap of their change (latency-sweep plot "
                "BEFORE AFTER -o change.svg)\n",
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
