#include "cli/common.hpp"

#include "base/units.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"
#include "process/process.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace sweep {
namespace {

// A plain decimal number (digits, one point, an exponent), finite; nullopt for anything else ("nan", "inf",
// "0x10", "", "5 ").
std::optional<double> plain_number(const std::string &text)
{
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_loop(const std::string &text)
{
    if (text == "auto") {
        return std::nullopt;
    }
    std::int64_t loop = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), loop);
    if (error != std::errc() || end != text.data() + text.size() || loop < 1 || loop > most_loop) {
        throw std::invalid_argument(
            fmt::format("--loop takes auto or a count from 1 to {}, not '{}'", most_loop, text));
    }
    return loop;
}

long long check_count(const std::string &option, long long value, long long low, long long high)
{
    if (value < low || value > high) {
        throw std::invalid_argument(fmt::format("{} takes a count from {} to {}, not {}", option, low, high, value));
    }
    return value;
}

double parse_threshold(std::string text)
{
    const std::string given = text;
    const bool percent_sign = !text.empty() && text.back() == '%';
    if (percent_sign) {
        text.pop_back();
    }
    const std::optional<double> number = plain_number(text);
    const auto refuse = [&] {
        return std::invalid_argument(fmt::format("--threshold takes a percentage from 0% to 1000%, as 5% or 5 or as a "
                                                 "fraction below 1 such as 0.05; not '{}'",
                                                 given));
    };
    if (!number || *number < 0.0) {
        throw refuse();
    }
    const double fraction = percent_sign || *number >= 1.0 ? *number / 100.0 : *number;
    if (fraction > 10.0) {
        throw refuse();
    }
    return fraction;
}

std::chrono::milliseconds parse_window_ms(const std::string &text)
{
    const std::optional<double> number = plain_number(text);
    if (!number || *number < 1.0 || *number > 600000.0) {
        throw std::invalid_argument(
            fmt::format("--window-ms takes milliseconds from 1 to 600000 (10 minutes), not '{}'", text));
    }
    return std::chrono::milliseconds(std::llround(*number));
}

std::chrono::milliseconds parse_timeout(const std::string &text)
{
    const std::optional<double> number = plain_number(text);
    if (number && *number == 0.0) {
        return std::chrono::milliseconds(0);
    }
    if (!number || *number < 0.001 || *number > 1000000.0) {
        throw std::invalid_argument(fmt::format(
            "--timeout takes seconds from 0.001 to 1000000 (about 11 days), or 0 to wait for ever; not '{}'", text));
    }
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(*number * 1000.0)));
}

std::vector<std::int64_t> parse_sizes(const std::string &text)
{
    if (text.find_first_not_of(" \t") == std::string::npos) {
        throw std::invalid_argument("--sizes is empty; give sizes such as 8,1K,64K or a range such as 0-4M");
    }
    return parse_size_list(text);
}

void check_numbers_as_decimals(CLI::App &app)
{
    const auto whole_number = [](bool may_be_negative) {
        return CLI::Validator(
            [may_be_negative](std::string &value) {
                const bool negative = may_be_negative && value.rfind('-', 0) == 0;
                std::string digits = value.substr(negative ? 1 : 0);
                if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                    return fmt::format("'{}' is not a whole number in decimal digits", value);
                }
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
            const std::string base = type.substr(0, type.find(':'));
            if (base == "INT" || base == "UINT") {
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

std::string absolute_program(const std::string &given)
{
    const std::string found = given.find('/') == std::string::npos ? find_program(given) : given;
    if (found.empty()) {
        return given;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(found, error);
    return error ? found : absolute.lexically_normal().string();
}

std::string resumed_output_path(const std::string &json, const std::string &recorded, const std::string &given,
                                const std::string &extension, const std::string &option, std::ostream &err,
                                const std::string &recorded_json)
{
    if (!given.empty() || recorded.empty()) {
        return given;
    }
    // A file of its own name beside the JSON (m.json with runs.csv): that name, beside the JSON now, only a plain
    // name of the output's kind (runs.csv, not notes.txt), so that no file recorded there but one of this kind is
    // written over.
    const std::filesystem::path name = std::filesystem::path(recorded).filename();
    const auto folder_of = [](const std::string &path) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path().lexically_normal();
        return folder.empty() ? std::filesystem::path(".") : folder;
    };
    const std::filesystem::path folder = folder_of(recorded);
    const std::filesystem::path json_folder = folder_of(recorded_json.empty() ? json : recorded_json);
    const std::string kind = extension.substr(std::min(extension.rfind('.'), extension.size()));
    const std::string text = name.string();
    if (folder == json_folder && !kind.empty() && text.size() > kind.size() &&
        text.compare(text.size() - kind.size(), kind.size(), kind) == 0 && name != "." && name != "..") {
        return (std::filesystem::path(json).parent_path() / name).string();
    }
    const std::string beside = std::filesystem::path(json).replace_extension(extension).string();
    if (!same_file_path(recorded, beside)) {
        err << fmt::format("latency-sweep: {} records its {} as {}; a resume writes only beside its JSON: {} (give "
                           "{} {} to write that one)\n",
                           json, option == "-o" ? "picture" : option.substr(2), recorded, beside, option, recorded);
    }
    return beside;
}

std::vector<std::string> split_launcher_words(int &argc, char **argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            for (int j = i + 1; j < argc; ++j) {
                words.emplace_back(argv[j]);
            }
            if (!words.empty()) {
                words.front() = absolute_program(words.front());
            }
            argc = i;
            break;
        }
    }
    return words;
}

}  // namespace sweep
