#include "cli/plot.hpp"

#include "files/ab_record.hpp"
#include "plot/ab_plot.hpp"
#include "plot/plot.hpp"

#include <iostream>

namespace sweep {

CLI::App *add_plot_command(CLI::App &app, PlotOptions &o)
{
    CLI::App *plot = app.add_subcommand(
        "plot", "Draw saved sweeps (CSV) in one log-log picture, or an ab file (CSV or JSON) as its ratios by size.");
    plot->add_option("inputs", o.inputs, "Sweep CSV files, one series each, or one ab file")
        ->required()
        ->check(CLI::ExistingFile);
    plot->add_option("-o,--output", o.output, "The picture: FILE.svg or FILE.png")->required();
    return plot;
}

int plot_verb(const PlotOptions &o)
{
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
    return plot_files(o.inputs, o.output, std::cerr);
}

}  // namespace sweep
