#include "cli/plot.hpp"

#include "plot/plot.hpp"

#include <iostream>

namespace sweep {

CLI::App *add_plot_command(CLI::App &app, PlotOptions &o)
{
    CLI::App *plot = app.add_subcommand("plot", "Draw saved sweeps (CSV) in one log-log picture.");
    plot->add_option("inputs", o.inputs, "Sweep CSV files, one series each")->required()->check(CLI::ExistingFile);
    plot->add_option("-o,--output", o.output, "The picture: FILE.svg or FILE.png")->required();
    return plot;
}

int plot_verb(const PlotOptions &o)
{
    return plot_files(o.inputs, o.output, std::cerr);
}

}  // namespace sweep
