/*
 * Supplies what the verbs' command lines are built from: validators that normalise or refuse
 * values, option declarations, and the split of argv at "--". The order of calls matters: the
 * split shortens argc before CLI11 parses, and check_numbers_as_decimals walks the options
 * registered so far, so an option added after it gets no check. The validators follow CLI11's
 * convention that a returned string is the error text and an empty one means success.
 */
#include "cli/common.hpp"

#include "settings/parsers.hpp"

#include <fmt/format.h>

#include <cstring>

namespace sweep {

void check_numbers_as_decimals(CLI::App &app)
{
    const auto whole_number = [](bool may_be_negative) {
        return CLI::Validator(
            [may_be_negative](std::string &value) {
                // The minus is set aside only for a signed type; for a UINT option the '-' of "-3"
                // stays among the digits and is refused below.
                const bool negative = may_be_negative && value.rfind('-', 0) == 0;
                std::string digits = value.substr(negative ? 1 : 0);
                if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                    return fmt::format("'{}' is not a whole number in decimal digits", value);
                }
                // Keeps at least one digit: "010" loses one character and gives "10", while "000"
                // has no non-zero digit, so the limit of size - 1 erases two and leaves "0".
                digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
                value = (negative ? "-" : "") + digits;
                return std::string();
            },
            "", "decimal");
    };
    const CLI::Validator decimal(
        [](std::string &value) {
            return plain_number(value) ? std::string() : fmt::format("'{}' is not a plain decimal number", value);
        },
        "", "decimal");
    const CLI::Validator timeout(
        [](std::string &value) {
            try {
                parse_timeout(value);
                return std::string();
            } catch (const std::invalid_argument &error) {
                const std::string text = error.what();  // CLI11 names the option before it
                return text.rfind("--timeout ", 0) == 0 ? text.substr(10) : text;
            }
        },
        "", "timeout");
    for (CLI::App *verb : app.get_subcommands([](CLI::App *) { return true; })) {
        for (CLI::Option *option : verb->get_options()) {
            const std::string type = option->get_type_name();
            // CLI11 appends the validators' descriptions to the type after a colon, so an INT
            // option with a range check must be cut at the first one to be recognised.
            const std::string base = type.substr(0, type.find(':'));
            if (base == "INT" || base == "UINT") {
                // transform, unlike check, lets the validator rewrite the value, and CLI11 puts it
                // ahead of the checks already added, so a range check sees the normalised digits.
                option->transform(whole_number(base == "INT"));
            } else if (base == "FLOAT") {
                option->check(decimal);
            }
            if (option->check_name("--timeout")) {
                option->check(timeout);
            }
        }
    }
}

CLI::Validator not_empty(const std::string &example)
{
    return CLI::Validator(
        [example](std::string &value) {
            return value.find_first_not_of(" \t") == std::string::npos
                       ? fmt::format("an empty value means nothing here; give one such as {}", example)
                       : std::string();
        },
        "", "not empty");
}

void add_round_trip_options(CLI::App &verb, std::string &loop, std::optional<long long> &skip, std::string &window_ms)
{
    verb.add_option("--loop", loop, "Timed round trips per run, or auto (a window of --window-ms)")
        ->capture_default_str();
    verb.add_option("--skip", skip, "Untimed warm-up round trips per run, the same at every size")
        ->check(CLI::Range(0LL, static_cast<long long>(most_skip)));
    verb.add_option("--window-ms", window_ms, "The timed window --loop auto aims at, in milliseconds (1 to 600000)")
        ->capture_default_str();
}

CLI::Option *add_output_option(CLI::App &verb, const std::string &names, std::string &path, const std::string &what)
{
    return verb.add_option(names, path, what);
}

std::vector<std::string> split_launcher_words(int &argc, char **argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            for (int j = i + 1; j < argc; ++j) {
                words.emplace_back(argv[j]);
            }
            // A "--" with nothing after it leaves the list empty, the same result as no "--" at
            // all, and front() must not be called then.
            if (!words.empty()) {
                words.front() = absolute_program(words.front());
            }
            // Cuts off the "--" as well: "tool run -- srun -n 2" goes from argc 6 to 2. A later
            // "--" has already been copied as a launcher word.
            argc = i;
            break;
        }
    }
    return words;
}

}  // namespace sweep
