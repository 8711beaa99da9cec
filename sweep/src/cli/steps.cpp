/*
 * Declares the options of the steps verb, checks them and starts the search for jumps in latency.
 * steps_verb works in stages that fill one StepsSettings: checked_settings turns the option texts
 * into numbers and throws on bad ones, then add_launcher finds the benchmark program and the
 * launcher and completes the label, and run_steps measures. The first stage is reported by
 * steps_verb itself; the second writes its own message and gives back an exit status. Both must
 * succeed before run_steps is called.
 */
#include "cli/steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

#include "base/units.hpp"
#include "cli/common.hpp"
#include "launch/affinity.hpp"
#include "launch/beside_tool.hpp"
#include "launch/launcher_family.hpp"
#include "process/interrupt.hpp"
#include "runner/program_checks.hpp"
#include "settings/run.hpp"
#include "stats/steps.hpp"
#include "verbs/steps.hpp"

namespace sweep {

CLI::App *add_steps_command(CLI::App &app, StepsOptions &o)
{
    CLI::App *steps = app.add_subcommand(
        "steps", "Find the message sizes where the latency jumps (a protocol switch), to the byte, and by how much.");
    steps->footer("Every window is one run of one MPI job (latency-sizes), the sizes of each comparison alternated, "
                  "so that a flip of the machine's level moves both alike. Words after -- replace the built-in "
                  "launcher. docs/steps.md: each library's own switch and how to move it.");
    steps
        ->add_option("--sizes", o.sizes,
                     "The range searched, from its smallest size to its largest, e.g. 1K-64K; default 0-4M")
        ->capture_default_str();
    // No default is captured; a text left empty becomes default_step_threshold_us in
    // checked_settings, the same constant the help prints.
    steps->add_option("--threshold", o.threshold,
                      fmt::format("The least jump named, in microseconds (default {:.1f}): a step is named only when "
                                  "the interval of its jump lies wholly above it",
                                  default_step_threshold_us));
    steps
        ->add_option("--resolution", o.resolution,
                     "The widest gap in bytes between the two sizes of a step named (1: neighbouring sizes)")
        ->check(CLI::Range(1LL, 1LL << 40))
        ->capture_default_str();
    steps->add_option("--repeats", o.repeats, "Rounds of alternated windows a comparison (at least 6)")
        ->check(CLI::Range(6LL, 1000LL))
        ->capture_default_str();
    steps->add_option("--window-ms", o.window_ms, "The timed window of each run, in milliseconds")
        ->capture_default_str();
    steps->add_option("--timeout", o.timeout, "Stop a run that takes longer than this many seconds (0: never)");
    // With the delimiter, "2,3" counts as two values, and CLI11 refuses one core or three while
    // parsing.
    steps
        ->add_option("--cores", o.cores,
                     "The two CPUs the built-in launcher binds the ranks to (default: the first two this process "
                     "may use)")
        ->delimiter(',')
        ->expected(2);
    steps->add_option("--label", o.label, "Name of the curve in the files and the picture");
    add_output_option(*steps, "--csv", o.csv, "Write the steps to this CSV file");
    add_output_option(*steps, "--json", o.json, "Write the steps, the curve and the context to this JSON file");
    add_output_option(*steps, "--markdown", o.markdown, "Write the steps as GitHub-flavoured Markdown to this file");
    add_output_option(*steps, "-o,--output", o.picture, "Draw the curve with each step marked to this SVG or PNG file");
    return steps;
}

// Strips at most one unit from the end and then demands that the number fill all that is left:
// "0.3us" becomes "0.3" and gives 0.3, while "0.3 us" leaves a trailing space and is refused.
double parse_threshold_us(const std::string &text)
{
    std::string number = text;
    for (const std::string unit : {"us", "µs"}) {
        // The strict comparison of sizes leaves a bare "us" as it is, to fail below as no number.
        // The order of the units does not matter: "µs" does not end in the bytes of "us".
        if (number.size() > unit.size() && number.ends_with(unit)) {
            number.resize(number.size() - unit.size());
            break;
        }
    }
    double value = 0.0;
    // from_chars ignores the locale and takes neither leading spaces nor a plus sign, so the same
    // text reads alike everywhere.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars also accepts "inf" and "nan". A NaN would pass both range comparisons, since each
    // is false for it, so isfinite is needed. The comparison of `end` refuses trailing text.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(value) ||
        value < 0.0 || value > 1e6) {
        throw std::invalid_argument(
            fmt::format("--threshold takes microseconds from 0 to 1000000, as 0.3 or 0.3us; not '{}'", text));
    }
    return value;
}

namespace {

// The launcher's words: the built-in launcher's for the ranks' cores (this tool then keeping off them), or the
// words after --. An exit status when the launcher or latency-sizes cannot be used.
std::optional<ExitStatus> add_launcher(StepsSettings &settings, const std::vector<int> &cores,
                                       const std::vector<std::string> &launcher)
{
    // The program is looked for first, so that a missing latency-sizes is reported without a
    // launcher being chosen.
    settings.sizes_program = beside_this_tool("latency-sizes");
    if (const auto refused = program_refusal(settings.sizes_program, "steps", std::cerr)) {
        return refused;
    }
    // Filled in by the call below and read only when that call did not refuse.
    TwoRankLauncher chosen;
    if (const auto refused = two_rank_launcher_refusal(launcher, cores, chosen, std::cerr)) {
        return refused;
    }
    settings.launch = chosen.words;
    settings.rank_cores = chosen.rank_cores;
    settings.launcher_version = chosen.identity.version_line;
    // A label from the command line is kept. Otherwise the library's name is used, with the cores
    // added only when there are exactly two, as both indexes are read: cores 0 and 1 give a label
    // ending in "on cores 0 and 1".
    if (settings.label.empty()) {
        const std::string library = family_rules(chosen.identity.family).library;
        settings.label = settings.rank_cores.size() == 2 ? fmt::format("{} on cores {} and {}", library,
                                                                       settings.rank_cores[0], settings.rank_cores[1])
                                                         : library;
    }
    return std::nullopt;
}

StepsSettings checked_settings(const StepsOptions &o, const std::vector<std::string> &launcher)
{
    StepsSettings settings;
    // "A-B" is the range from A to B whatever they are ("90K-110K"), not the powers of two between them that a
    // size list makes of it; any other list gives its smallest size and its largest.
    std::vector<std::int64_t> sizes;
    // Takes this path only for a single dash and no comma. "90K-110K" needs it, since no power of
    // two lies between its ends (64K and 128K are outside). "8,1K-4K" has a comma and goes to
    // parse_sizes whole.
    if (const std::size_t dash = o.sizes.find('-'); dash != std::string::npos &&
                                                    o.sizes.find_first_of(",-", dash + 1) == std::string::npos &&
                                                    o.sizes.find(',') == std::string::npos) {
        sizes = {parse_sizes(o.sizes.substr(0, dash)).front(), parse_sizes(o.sizes.substr(dash + 1)).front()};
    } else {
        sizes = parse_sizes(o.sizes);
    }
    // Taking the smallest and largest makes the order irrelevant: "64K-1K" searches from 1K to
    // 64K.
    settings.search.from = *std::min_element(sizes.begin(), sizes.end());
    settings.search.to = *std::max_element(sizes.begin(), sizes.end());
    // A single size, or the same one twice as in "8,8", leaves no interval in which a step could
    // lie.
    if (settings.search.from == settings.search.to) {
        throw std::invalid_argument("--sizes: a range of two sizes at least, e.g. 1K-64K");
    }
    settings.search.threshold = o.threshold.empty() ? default_step_threshold_us : parse_threshold_us(o.threshold);
    settings.search.resolution = check_count("--resolution", o.resolution, 1, std::int64_t{1} << 40);
    // The limit of 1000 is checked before the cast, so narrowing to int cannot change the value.
    settings.search.rounds = static_cast<int>(check_count("--repeats", o.repeats, 6, 1000));
    // The final rounds never fall below 21: --repeats 6 gives 21, and --repeats 50 gives 50.
    settings.search.final_rounds = std::max(settings.search.rounds, 21);
    settings.window = parse_window_ms(o.window_ms);
    // An option not given leaves the settings' own initial timeout in place.
    if (!o.timeout.empty()) {
        settings.timeout = parse_timeout(o.timeout);
    }
    check_rank_cores(o.cores, launcher);
    settings.label = o.label;
    settings.csv_path = o.csv;
    settings.json_path = o.json;
    settings.markdown_path = o.markdown;
    settings.picture_path = o.picture;
    return settings;
}

}  // namespace

ExitStatus steps_verb(const StepsOptions &o, const std::vector<std::string> &launcher)
{
    // Comes before add_launcher, which obtains the launcher's version line, so that an interrupt
    // during that stage is handled too.
    interrupt::install();
    StepsSettings settings;
    try {
        settings = checked_settings(o, launcher);
    } catch (const std::exception &error) {
        std::cerr << "latency-sweep: " << error.what() << '\n';
        return ExitStatus::refused;
    }
    // Runs after checked_settings because it builds a label only where that stage left one empty.
    // Its message is already on stderr, so only the status is passed on.
    if (const auto refused = add_launcher(settings, o.cores, launcher)) {
        return *refused;
    }
    return run_steps(settings, std::cout, std::cerr);
}

}  // namespace sweep
