#include "cli/compare.hpp"

#include "cli/common.hpp"
#include "verbs/compare.hpp"

#include <iostream>

namespace sweep {

CLI::App *add_compare_command(CLI::App &app, CompareOptions &o)
{
    CLI::App *compare = app.add_subcommand("compare", "Say, size by size, whether NEW regressed against BASE.");
    compare->add_option("base", o.base, "The reference sweep (CSV)")->required();
    compare->add_option("new", o.now, "The sweep to judge (CSV)")->required();
    compare
        ->add_option("--threshold", o.threshold,
                     "Percent by which the new median must exceed the base one to count as a regression (5 or 5%)")
        ->capture_default_str();
    return compare;
}

int compare_verb(const CompareOptions &o)
{
    double threshold = 0.0;
    try {
        threshold = parse_threshold(o.threshold);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    return compare_files(o.base, o.now, threshold, std::cout, std::cerr);
}

}  // namespace sweep
