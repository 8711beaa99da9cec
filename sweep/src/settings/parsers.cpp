/*
 * Checks and converts option values: each text is read whole, held against its range and returned
 * in the unit the settings use, or refused with std::invalid_argument. Threshold, window and
 * timeout share plain_number, which only says whether the text is a number, and then apply their
 * own bounds. The last two functions settle paths instead: one makes a program's name absolute,
 * the other picks where a resumed run writes its output.
 */
#include "settings/parsers.hpp"

#include "base/units.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"
#include "process/process.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace sweep {

std::optional<double> plain_number(const std::string &text)
{
    // The character filter is needed because from_chars itself accepts nan and inf. A '+' passes
    // it for exponents such as 1e+3, yet from_chars takes no leading plus, so "+5" is still
    // refused.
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

std::optional<std::int64_t> parse_loop(const std::string &text)
{
    if (text == "auto") {
        return std::nullopt;
    }
    std::int64_t loop = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), loop);
    // Whole digits only: "1e6" stops at the e, short of the end, and is refused, unlike in the
    // options read through plain_number.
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
    // The percent sign decides before the size does: "0.5" is 0.5 (50%), "0.5%" is 0.005, and both
    // "1" and "1%" are 0.01.
    const double fraction = percent_sign || *number >= 1.0 ? *number / 100.0 : *number;
    // Tested on the fraction, so one bound serves every form: "1000" and "1000%" both give 10.0
    // and pass.
    if (fraction > 10.0) {
        throw refuse();
    }
    return fraction;
}

std::chrono::milliseconds parse_window_ms(const std::string &text)
{
    const std::optional<double> number = plain_number(text);
    // The range is tested before rounding, so 0.9 is refused though it would round to 1; 1.5
    // becomes 2.
    if (!number || *number < 1.0 || *number > 600000.0) {
        throw std::invalid_argument(
            fmt::format("--window-ms takes milliseconds from 1 to 600000 (10 minutes), not '{}'", text));
    }
    return std::chrono::milliseconds(std::llround(*number));
}

std::chrono::milliseconds parse_timeout(const std::string &text)
{
    const std::optional<double> number = plain_number(text);
    // Zero is let through first, as the lower bound below would refuse it.
    if (number && *number == 0.0) {
        return std::chrono::milliseconds(0);
    }
    if (!number || *number < 0.001 || *number > 1000000.0) {
        throw std::invalid_argument(fmt::format(
            "--timeout takes seconds from 0.001 to 1000000 (about 11 days), or 0 to wait for ever; not '{}'", text));
    }
    // 2.5 seconds become 2500 ms. A result of 0 would mean no limit, so the floor of 1 keeps a
    // short limit a limit.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(*number * 1000.0)));
}

std::vector<std::int64_t> parse_sizes(const std::string &text)
{
    if (text.find_first_not_of(" \t") == std::string::npos) {
        throw std::invalid_argument("--sizes is empty; give sizes such as 8,1K,64K or a range such as 0-4M");
    }
    return parse_size_list(text);
}

std::vector<std::int64_t> check_sizes(const std::vector<std::int64_t> &sizes)
{
    if (sizes.empty()) {
        // Called for its exception, so the message for no sizes is worded once.
        parse_sizes("");
    }
    for (const std::int64_t size : sizes) {
        if (size < 0) {
            throw std::invalid_argument(
                fmt::format("not a size: '{}' (a size is 0 or more; a range is A-B, as 0-4M)", size));
        }
        if (size > max_message_size) {
            throw std::invalid_argument(
                fmt::format("size '{}' is above the largest message, {} bytes", size, max_message_size));
        }
    }
    return sizes;
}

std::string absolute_program(const std::string &given)
{
    const std::string found = given.find('/') == std::string::npos ? find_program(given) : given;
    if (found.empty()) {
        return given;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(found, error);
    // lexically_normal works on the text alone: ./latency in /opt/x becomes /opt/x/latency, and
    // links are not resolved. If no absolute path can be made, the name found is returned
    // unchanged.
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
    // An empty parent becomes ".", so that m.json and ./runs.csv count as neighbours. Only text is
    // compared: a relative and an absolute spelling of one folder differ.
    const auto folder_of = [](const std::string &path) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path().lexically_normal();
        return folder.empty() ? std::filesystem::path(".") : folder;
    };
    const std::filesystem::path folder = folder_of(recorded);
    const std::filesystem::path json_folder = folder_of(recorded_json.empty() ? json : recorded_json);
    // The last suffix of extension. Without a dot rfind gives npos, which min turns into the size,
    // so kind is empty where substr would otherwise throw.
    const std::string kind = extension.substr(std::min(extension.rfind('.'), extension.size()));
    const std::string text = name.string();
    // The size test keeps the subtraction from wrapping and rules out a file named just ".csv".
    // With old/m.json and old/runs.csv recorded, a resume from new/m.json writes new/runs.csv.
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

}  // namespace sweep
