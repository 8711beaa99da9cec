/*
 * Declares the options of the compare verb and turns them into one request. CLI11 writes into the
 * caller's CompareOptions, which must outlive the parse. compare_verb then checks that the two
 * ways of naming sweeps are not mixed and that each side has a sweep, and hands the request to
 * compare_files. A refused request ends with one line on stderr before any comparison starts.
 */
#include "cli/compare.hpp"

#include "cli/common.hpp"
#include "verbs/compare.hpp"

#include <iostream>

namespace sweep {

CLI::App *add_compare_command(CLI::App &app, CompareOptions &o)
{
    CLI::App *compare = app.add_subcommand(
        "compare", "Say, size by size, whether NEW regressed against BASE, where the saved sweeps can tell.");
    // None is allowed because --base and --new may name the sweeps instead. A single file passes
    // CLI11 here and is refused in compare_verb.
    compare->add_option("files", o.files, "BASE NEW: one sweep a side (CSV, with the JSON beside it, or JSON)")
        ->expected(0, 2);
    compare->add_option("--base", o.base, "A sweep of the base side (give it once per sweep, as many as you have)");
    compare->add_option("--new", o.now, "A sweep of the new side (once per sweep)");
    compare
        ->add_option("--threshold", o.threshold,
                     "The band of no change: same when the ratio's interval lies inside 1 +- this, regressed when "
                     "above: 5%, 5 and 0.05 alike are 5% (a bare number below 1 is a fraction, from 1 up a percentage)")
        ->capture_default_str();
    add_output_option(*compare, "--markdown", o.markdown, "Write the table as GitHub-flavoured Markdown to this file");
    compare->add_flag("--fail-unclear", o.fail_unclear,
                      "Exit with status 4 when no size regressed but a size is left unclear (for a gate that needs a "
                      "verdict at every size)");
    compare->footer("A size is same when the ratio's interval lies wholly inside 1 +- the threshold, REGRESSED when "
                    "wholly above, improved when wholly below, and unclear otherwise. With several sweeps a side the "
                    "verdict rests on the spread between them (four a side or more); with one a side, only on sweeps "
                    "whose runs show no levels at any size. Exit status: 0 no size regressed, 1 a size regressed, 2 "
                    "bad input, 4 (with --fail-unclear) no size regressed but one is unclear.");
    return compare;
}

ExitStatus compare_verb(const CompareOptions &o)
{
    CompareRequest request;
    try {
        // The threshold is read before the file arguments are checked, so when both are wrong the
        // message is about the threshold.
        request.threshold = parse_threshold(o.threshold);
        request.markdown_path = o.markdown;
        request.fail_unclear = o.fail_unclear;
        // One --base or one --new beside the positional files is already a mix and is refused.
        if (!o.files.empty() && (!o.base.empty() || !o.now.empty())) {
            throw std::invalid_argument("give BASE NEW, or --base and --new, not both");
        }
        if (!o.files.empty() && o.files.size() != 2) {
            throw std::invalid_argument("give two files, BASE NEW");
        }
        // The checks above leave either no positional files or exactly two, so both indexes exist.
        // The first is the base and the second the new side; swapping them would turn the verdict
        // round.
        request.base = o.files.empty() ? o.base : std::vector<std::string>{o.files[0]};
        request.now = o.files.empty() ? o.now : std::vector<std::string>{o.files[1]};
        // Catches an empty command line as well as --base without --new or the reverse.
        if (request.base.empty() || request.now.empty()) {
            throw std::invalid_argument("give BASE NEW, or --base FILE and --new FILE (each as often as needed)");
        }
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    return compare_files(request, std::cout, std::cerr);
}

}  // namespace sweep
