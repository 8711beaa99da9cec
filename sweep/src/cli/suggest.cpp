/*
 * Turns a refused command line into the lines shown to the user. parse_error_message finds the
 * verb among the arguments, then either reports that word as no verb or walks the words after it
 * and reports the options the verb lacks. Each unknown option goes through suggested_option, which
 * tries the table of other tools' words before falling back to closest_name, and that ranks the
 * names by edit distance. When neither search explains the failure, the parser's own message is
 * printed instead. Nothing is kept between calls but a constant table.
 */
#include "cli/suggest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace sweep {
namespace {

// Levenshtein's distance: the fewest letters inserted, removed or replaced to turn one word into the other, with
// two neighbours swapped counting as one ("nru" for "run").
std::size_t edit_distance(const std::string &a, const std::string &b)
{
    // d[i][j] is the distance between the first i letters of a and the first j of b. Row 0 and
    // column 0 compare with an empty word, so they hold plain counts of insertions or removals,
    // and every later cell builds on them.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replaced = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replaced});
            // The last two letters of both prefixes are the same pair crosswise, so one swap is
            // added to the distance before the pair. For "ab" and "ba" that gives d[0][0] + 1 = 1,
            // where replacing both letters would cost 2. The tests on i and j come first because
            // they keep the indexes from going below 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::string without_dashes(const std::string &name)
{
    // For an empty name or one of dashes alone the search yields npos; the min turns it into
    // size(), so substr returns "" instead of throwing.
    return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// The words other benchmark tools and launchers use for what this tool names otherwise.
const std::map<std::string, std::vector<std::string>> &other_tools_words()
{
    static const std::map<std::string, std::vector<std::string>> words{
        {"--warmup", {"--skip"}},
        {"--warm-up", {"--skip"}},
        {"--warmups", {"--skip"}},
        {"--runs", {"--repeats"}},
        {"--reps", {"--repeats"}},
        {"--repetitions", {"--repeats"}},
        {"--iterations", {"--loop"}},
        {"--iters", {"--loop"}},
        {"--size", {"--sizes"}},
        {"--message-size", {"--sizes"}},
        {"--msg-size", {"--sizes"}},
        {"--cpus", {"--cores", "--new-cores"}},
        {"--bind", {"--cores", "--new-cores"}},
        {"--binary", {"--latency", "--new-latency"}},
        {"--program", {"--latency", "--new-latency"}},
        {"--nodes", {"--hosts"}},
        {"--output", {"-o", "--csv"}},
        {"--out", {"-o", "--csv"}},
        {"--time-limit", {"--timeout"}},
    };
    return words;
}

bool is_number(const std::string &word)
{
    // Used to tell a negative value from an option: "-5" and "-1e3" pass, while "-e" has no digit
    // and stays an option.
    return word.size() > 1 && word.find_first_not_of("-+0123456789.eE") == std::string::npos &&
           word.find_first_of("0123456789") != std::string::npos;
}

// Every long and short name of the verb's options, "--sizes" and "-o" alike.
std::vector<std::string> option_names(const CLI::App &verb)
{
    std::vector<std::string> names;
    // Positional arguments have neither long nor short names, so they add nothing. CLI11 stores
    // names without their dashes, which are put back here to match what a user types.
    for (const CLI::Option *option : verb.get_options()) {
        if (option->get_group().empty()) {
            continue;  // an old spelling kept for scripts, not one to suggest
        }
        for (const std::string &name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string &name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

std::string verb_names(const CLI::App &app, const std::string &conjunction)
{
    std::vector<std::string> names;
    // The filter that accepts everything matters: without an argument, get_subcommands returns
    // only the subcommands that were parsed.
    for (const CLI::App *verb : app.get_subcommands([](const CLI::App *) { return true; })) {
        names.push_back(verb->get_name());
    }
    // With no names, end() - 1 below would point before the beginning; one name needs no
    // conjunction.
    if (names.size() < 2) {
        return fmt::format("{}", fmt::join(names, ""));
    }
    return fmt::format("{} {} {}", fmt::join(names.begin(), names.end() - 1, ", "), conjunction, names.back());
}

}  // namespace

std::string closest_name(const std::string &given, const std::vector<std::string> &names)
{
    // Dashes are dropped from both sides before comparing, so "--o" finds "-o" at distance 0. The
    // result is still the name as listed, dashes included.
    const std::string bare = without_dashes(given);
    std::string best;
    std::size_t best_distance = 0;
    for (const std::string &name : names) {
        const std::string other = without_dashes(name);
        if (other.empty() || bare.empty()) {
            continue;
        }
        std::size_t distance = edit_distance(bare, other);
        // A name cut short, or one with a word too many at its end ("--repeat", "--sizes-list").
        const bool prefix =
            std::min(bare.size(), other.size()) >= 3 && (other.rfind(bare, 0) == 0 || bare.rfind(other, 0) == 0);
        // Two letters off in a long name, one in a short one ("ba" for "ab"), none in a single letter.
        const std::size_t longer = std::max(bare.size(), other.size());
        // "size" against "sizes" allows 5 / 3 = 1 edit; "treshold" against "threshold" gives 9 / 3
        // = 3, held to 2.
        const std::size_t allowed =
            std::min(bare.size(), other.size()) < 2 ? 0 : std::clamp<std::size_t>(longer / 3, 1, 2);
        if (distance > allowed && !prefix) {
            continue;
        }
        // "sizes-list" is 5 letters from "sizes" but counts as 1, so a shared beginning ranks
        // level with a single typo and an exact match still beats it.
        if (prefix) {
            distance = std::min<std::size_t>(distance, 1);
        }
        // On a tie the earlier name stays, so the order of `names` decides.
        if (best.empty() || distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

std::string suggested_option(const std::string &option, const std::vector<std::string> &verb_options)
{
    const auto has = [&](const std::string &name) {
        return std::find(verb_options.begin(), verb_options.end(), name) != verb_options.end();
    };
    if (const auto words = other_tools_words().find(option); words != other_tools_words().end()) {
        // The order of the replacements is a preference: "--cpus" becomes "--cores" if the verb
        // has it, else "--new-cores". If it has neither, the search by spelling below takes over.
        for (const std::string &name : words->second) {
            if (has(name)) {
                return name;
            }
        }
    }
    return closest_name(option, verb_options);
}

std::string parse_error_message(const CLI::App &app, const CLI::ParseError &error, const std::vector<std::string> &args)
{
    const std::string tool = "latency-sweep";
    // The verb: the first word that is not an option (only --help and --version come before it).
    const CLI::App *verb = nullptr;
    // Kept after the loop: it tells whether any word was found, and where the verb's own arguments
    // begin.
    std::size_t first = 0;
    for (; first < args.size(); ++first) {
        if (!args[first].empty() && args[first][0] == '-') {
            continue;
        }
        for (const CLI::App *candidate : app.get_subcommands([](const CLI::App *) { return true; })) {
            if (candidate->check_name(args[first])) {
                verb = candidate;
            }
        }
        // Only the first such word is judged, verb or not, so a later argument that happens to
        // equal a verb's name is not taken for it.
        break;
    }
    if (verb == nullptr) {
        std::vector<std::string> verbs;
        for (const CLI::App *candidate : app.get_subcommands([](const CLI::App *) { return true; })) {
            verbs.push_back(candidate->get_name());
        }
        std::string message;
        if (first < args.size()) {
            const std::string meant = closest_name(args[first], verbs);
            message = meant.empty()
                          ? fmt::format("{}: there is no verb '{}'; the verbs are {}\n", tool, args[first],
                                        verb_names(app, "and"))
                          : fmt::format("{}: there is no verb '{}'; did you mean {}?\n", tool, args[first], meant);
        } else if (error.get_name() == "RequiredError") {
            // No word was given to correct, so the verbs themselves are the answer.
            message = fmt::format("{}: give a verb: {}\n", tool, verb_names(app, "or"));
        } else {
            message = fmt::format("{}: {}\n", tool, error.what());
        }
        return message + fmt::format("{}: `{} --help` says what each verb does\n", tool, tool);
    }
    const std::vector<std::string> names = option_names(*verb);
    std::string message;
    // The loop does not stop at the first unknown option: each one gets its own line.
    for (std::size_t i = first + 1; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word.size() < 2 || word[0] != '-' || is_number(word)) {
            continue;
        }
        // "--sizes=8" names --sizes, "-oFILE" names -o.
        const std::string name = word[1] == '-' ? word.substr(0, word.find('=')) : word.substr(0, 2);
        // The verb is asked directly rather than through `names`, which leaves out the hidden
        // spellings; those are accepted and must not be reported as missing.
        if (verb->get_option_no_throw(name) != nullptr) {
            continue;
        }
        const std::string meant = suggested_option(name, names);
        // The verbs that have it, when it is another verb's option ("run --threshold": compare, matrix, ab and steps).
        std::vector<std::string> others;
        for (const CLI::App *other : app.get_subcommands([](const CLI::App *) { return true; })) {
            const CLI::Option *option = other->get_option_no_throw(name);
            if (other != verb && option != nullptr && !option->get_group().empty()) {
                others.push_back(other->get_name());
            }
        }
        std::string where;
        if (!others.empty()) {
            where = others.size() == 1 ? fmt::format(" ({} has it)", others.front())
                                       : fmt::format(" ({} and {} have it)",
                                                     fmt::join(others.begin(), others.end() - 1, ", "), others.back());
        }
        message += meant.empty() ? fmt::format("{}: {} has no option {}{}\n", tool, verb->get_name(), name, where)
                                 : fmt::format("{}: {} has no option {}{}; did you mean {}?\n", tool, verb->get_name(),
                                               name, where, meant);
    }
    // Every option was recognised, so the parser objected to something else, such as a value, and
    // its own words explain it best.
    if (message.empty()) {
        message = fmt::format("{}: {}\n", tool, error.what());
    }
    return message + fmt::format("{}: `{} {} --help` lists its options\n", tool, tool, verb->get_name());
}

}  // namespace sweep
