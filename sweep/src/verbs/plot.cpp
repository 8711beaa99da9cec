/*
 * Turns saved result files into one picture: each path through the code reads its inputs into
 * records, builds a gnuplot script as a string and hands it to draw_with_gnuplot, whose status is
 * returned. plot_files is the entry; it looks at the kinds of the inputs and the options, and the
 * order of its tests decides which picture is drawn or which refusal is printed. Reading and
 * script building for matrices and sweeps sit inside try blocks, so an exception there becomes one
 * line on err and ExitStatus::refused before gnuplot is started. No state is kept between calls.
 */
#include "verbs/plot.hpp"

#include "base/units.hpp"
#include "export/steps_reporters.hpp"
#include "files/ab_record.hpp"
#include "files/matrix_record.hpp"
#include "files/replace_file.hpp"
#include "plot/ab_plot.hpp"
#include "plot/gnuplot.hpp"
#include "plot/heatmap.hpp"
#include "plot/sweep_plot.hpp"
#include "plot/tails_plot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace sweep {
namespace {

// A matrix file's measured nodes in the matrix's order: its JSON's, or for a CSV the order they first appear in.
// Only the nodes of its runs are drawn, whatever list the file states; more than a matrix pairs are refused.
std::vector<std::string> matrix_nodes(const std::string &path, const std::vector<PairRecord> &pairs)
{
    // The set answers whether a node was seen; the vector keeps the order of first appearance,
    // which a std::set would lose by sorting.
    std::set<std::string> measured;
    std::vector<std::string> in_runs;
    for (const PairRecord &pair : pairs) {
        for (const std::string &node : {pair.a, pair.b}) {
            if (measured.insert(node).second) {
                in_runs.push_back(node);
            }
        }
    }
    // Counts distinct nodes, not pairs, and comes before the JSON is opened again for its node
    // list.
    if (measured.size() > most_matrix_nodes) {
        throw InputError(
            path, 0, fmt::format("runs of {} nodes; a matrix pairs at most {}", measured.size(), most_matrix_nodes));
    }
    std::vector<std::string> nodes;
    std::set<std::string> placed;
    if (is_json_file(path)) {
        // Both lookups have a default, so a JSON without options or without a node list yields an
        // empty array, and the order then comes from the runs alone.
        const nlohmann::json options = read_matrix_json_document(path).value("options", nlohmann::json::object());
        for (const nlohmann::json &node : options.value("nodes", nlohmann::json::array())) {
            // Nodes may be stored as numbers: dump() turns 3 into "3", the form compared with the
            // names in the runs, while a string is taken without the quotes dump() would add.
            const std::string name = node.is_string() ? node.get<std::string>() : node.dump();
            // The order of the two tests matters: a node without runs must not enter `placed`. A
            // node listed twice is placed once, at its first position.
            if (measured.count(name) != 0 && placed.insert(name).second) {
                nodes.push_back(name);
            }
        }
    }
    // Adds measured nodes the list did not name; for a CSV this loop supplies them all. With a
    // list of 2, 0, 5 and runs of the pairs 0-2 and 2-7, the result is 2, 0, 7: 5 has no run, and
    // 7 comes last.
    for (const std::string &node : in_runs) {
        if (placed.insert(node).second) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

// Two matrices, before and after, as the heatmap of each pair's change.
ExitStatus plot_matrix_change(const std::string &before_path, const std::string &after_path, const std::string &output,
                              bool side_by_side, std::ostream &err)
{
    std::string script;
    try {
        const std::string format = picture_format(output);
        const std::vector<PairRecord> before = read_matrix_runs(before_path);
        const std::vector<PairRecord> after = read_matrix_runs(after_path);
        // Must come before the size check below, which calls before.front(), undefined on an empty
        // vector.
        if (before.empty() || after.empty()) {
            throw std::invalid_argument(
                fmt::format("{} has no run: nothing to compare", before.empty() ? before_path : after_path));
        }
        // `before` is checked against its own first run as well, so a single file with runs of
        // mixed sizes is refused too.
        for (const std::vector<PairRecord> *pairs : {&before, &after}) {
            for (const PairRecord &pair : *pairs) {
                if (pair.size != before.front().size) {
                    throw std::invalid_argument(
                        fmt::format("{} and {} hold runs of {} and {}: a change is drawn between matrices of one size",
                                    before_path, after_path, format_size(before.front().size), format_size(pair.size)));
                }
            }
        }
        // The axis is the union of both files' nodes: the order of `before` first, then those
        // found only in `after`. Before 0, 1, 2 and after 2, 3, 1 give 0, 1, 2, 3.
        std::vector<std::string> nodes = matrix_nodes(before_path, before);
        std::set<std::string> placed(nodes.begin(), nodes.end());
        for (const std::string &node : matrix_nodes(after_path, after)) {
            if (placed.insert(node).second) {
                nodes.push_back(node);
            }
        }
        // Each file passed this limit alone in matrix_nodes, but two files with different nodes
        // can exceed it together.
        if (nodes.size() > most_matrix_nodes) {
            throw InputError(after_path, 0,
                             fmt::format("with {}, runs of {} nodes; a matrix pairs at most {}", before_path,
                                         nodes.size(), most_matrix_nodes));
        }
        // Names made of digits alone are taken as core numbers. One other name makes them all
        // hosts: "0" and "12" are cores, "0" and "n12" are hosts.
        const bool cores = std::all_of(nodes.begin(), nodes.end(), [](const std::string &node) {
            return !node.empty() && node.find_first_not_of("0123456789") == std::string::npos;
        });
        const std::string noun = cores ? "core" : "host";
        script = side_by_side ? side_by_side_heatmap_script(nodes, before, after, format, noun, before_path, after_path)
                              : change_heatmap_script(nodes, before, after, format, noun, before_path, after_path);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    return draw_with_gnuplot(script, output, err);
}

ExitStatus plot_ab_file(const std::string &input, const std::string &output, std::ostream &err)
{
    SavedAb saved;
    try {
        // The format returned is not kept, as ab_plot_script takes the output path itself; the
        // call stands here so that an exception about the output name ends in a refusal before the
        // input is read.
        picture_format(output);
        saved = read_ab_file(input);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    return draw_with_gnuplot(ab_plot_script(saved, output), output, err);
}

// Draws one of three pictures: tails, timeline, or all sweeps together. `sizes` reaches only the
// first two, which is why plot_files refuses --sizes without them.
ExitStatus plot_sweeps(const PlotRequest &request, const std::vector<std::int64_t> &sizes, std::ostream &err)
{
    std::string script;
    try {
        const std::string format = picture_format(request.output);
        if (request.tails) {
            if (request.inputs.size() != 1) {
                throw std::invalid_argument("--tails draws one sweep: give one file");
            }
            const SavedSweep sweep = read_saved_sweep(request.inputs.front());
            script = tails_script(sweep, request.labels.empty() ? facts_of(sweep).label : request.labels.front(), sizes,
                                  format);
        } else if (request.timeline) {
            if (request.inputs.size() != 1) {
                throw std::invalid_argument("--timeline draws one sweep: give one file");
            }
            script = timeline_script(read_saved_sweep(request.inputs.front()), sizes, format);
        } else {
            std::vector<PlotSeries> series;
            for (std::size_t i = 0; i < request.inputs.size(); ++i) {
                const std::string &input = request.inputs[i];
                const SavedSweep sweep = read_saved_sweep(input);
                if (sweep.sizes.empty()) {
                    throw InputError(input, 0, "no size with a figure: nothing to draw");
                }
                PlotSeries s;
                s.sizes = sweep.sizes;
                s.facts = facts_of(sweep);
                // Labels match inputs by position, and an empty one counts as not given. With
                // a.csv, b.csv and the single label "old", the first series is labelled from "old"
                // and the second gets its own label followed by " (b.csv)".
                const bool labelled = i < request.labels.size() && !request.labels[i].empty();
                s.label = series_label(sweep, labelled ? request.labels[i] : "");
                // Several sweeps: each series names its file (the first too), unless --label names it.
                if (request.inputs.size() > 1 && !labelled) {
                    s.label += " (" + input + ")";
                }
                std::vector<std::pair<std::int64_t, Summary>> summaries;
                for (const SavedSize &size : sweep.sizes) {
                    summaries.emplace_back(size.size, size.summary);
                }
                // Printed as each file is read, so hints for earlier sweeps are already out if a
                // later file is refused.
                err << steps_hint(summaries);
                series.push_back(std::move(s));
            }
            script = plot_script(series, format);
        }
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    return draw_with_gnuplot(script, request.output, err);
}

}  // namespace

ExitStatus plot_files(const PlotRequest &request, std::ostream &err)
{
    // The picture is never one of the files it is drawn from, nor the CSV or JSON read with one.
    try {
        std::vector<std::pair<std::string, std::string>> inputs;
        for (const std::string &input : request.inputs) {
            inputs.emplace_back("", input);
        }
        check_outputs_apart_from_inputs({{"-o", request.output}}, inputs);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    // Counted over all inputs, since two matrices are a comparison only when nothing else is given
    // with them.
    const auto matrices = std::count_if(request.inputs.begin(), request.inputs.end(), is_matrix_file);
    // Input order carries meaning here: the first file is before, the second after. With
    // --timeline, --label or --sizes the pair falls through to the refusals below.
    if (matrices == 2 && request.inputs.size() == 2 && !request.timeline && request.labels.empty() &&
        request.sizes.empty()) {
        return plot_matrix_change(request.inputs[0], request.inputs[1], request.output, request.side_by_side, err);
    }
    if (request.side_by_side) {
        err << "latency-sweep: --side-by-side draws two matrices' files (before, after), alone\n";
        return ExitStatus::refused;
    }
    // A matrix that gets this far is alone, among other files or with options that do not fit; it
    // must stop here, as the code below treats what remains as ab files or sweeps.
    for (const std::string &input : request.inputs) {
        if (is_matrix_file(input)) {
            err << fmt::format(
                "latency-sweep: {} is a matrix's file, not a sweep's; a matrix's heatmap is drawn by the matrix: "
                "latency-sweep matrix --resume {} -o FILE.svg{}, which measures nothing when every pair has its "
                "runs; two matrices alone, before and after, give the heatmap of their change (latency-sweep plot "
                "BEFORE AFTER -o change.svg)\n",
                input, input,
                is_json_file(input) ? ""
                                    : " with the options it was measured with (--cores or --hosts, --repeats; its "
                                      "JSON, given to --resume, needs none)");
            return ExitStatus::refused;
        }
    }
    // The whole list is searched, so an ab file beside a sweep is refused whichever comes first.
    if (!request.timeline && !request.tails) {
        for (const std::string &input : request.inputs) {
            if (!is_ab_file(input)) {
                continue;
            }
            if (request.inputs.size() > 1) {
                err << "latency-sweep: " << input << " is an ab file; an ab file is drawn alone\n";
                return ExitStatus::refused;
            }
            return plot_ab_file(input, request.output, err);
        }
    }
    std::vector<std::int64_t> sizes;
    try {
        if (!request.sizes.empty() && !request.timeline && !request.tails) {
            throw std::invalid_argument("--sizes goes with --timeline or --tails");
        }
        if (request.tails && request.timeline) {
            throw std::invalid_argument("--tails and --timeline are two pictures: give one");
        }
        // Fewer labels than inputs are fine, but a surplus one would have no series to name.
        if (request.labels.size() > request.inputs.size()) {
            throw std::invalid_argument("more --label than inputs");
        }
        if (!request.sizes.empty()) {
            sizes = parse_size_list(request.sizes);
        }
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    return plot_sweeps(request, sizes, err);
}

}  // namespace sweep
