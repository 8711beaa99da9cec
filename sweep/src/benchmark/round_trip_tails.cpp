/*
 * Writes the percentile field that can follow a benchmark result line, and takes it off again.
 * tails_field and split_tails must keep to the same layout, so a change to one needs the other.
 * The two tables and one_way_us share one index: entry 2 is key "99", probability 0.99 and the
 * third figure.
 */
#include "benchmark/round_trip_tails.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace sweep {

const std::array<std::string, RoundTripTails::points> &tail_keys()
{
    static const std::array<std::string, RoundTripTails::points> keys{"50", "90", "99", "99.9", "99.99", "max"};
    return keys;
}

const std::array<double, RoundTripTails::points> &tail_probabilities()
{
    static const std::array<double, RoundTripTails::points> probabilities{0.5, 0.9, 0.99, 0.999, 0.9999, 1.0};
    return probabilities;
}

std::string tails_field(const RoundTripTails &tails)
{
    std::string text = fmt::format("tails {}", tails.count);
    for (const double value : tails.one_way_us) {
        text += fmt::format(" {:.3f}", value);
    }
    return text;
}

std::optional<RoundTripTails> split_tails(std::string &line, std::string &why)
{
    const bool newline = !line.empty() && line.back() == '\n';
    const std::string body = newline ? line.substr(0, line.size() - 1) : line;
    const auto first = body.find('\t');
    const auto second = first == std::string::npos ? std::string::npos : body.find('\t', first + 1);
    // A plain result line ends at its second tab and returns here with why untouched, which is how
    // a caller tells it from a malformed field.
    if (second == std::string::npos || second + 1 >= body.size()) {
        return std::nullopt;
    }
    const std::string field = body.substr(second + 1);
    std::istringstream words(field);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) {
        parts.push_back(word);
    }
    const auto unsound = [&] {
        why = fmt::format("malformed round-trip tails '{}' (expected tails, count and {} figures)", field,
                          RoundTripTails::points);
        return std::nullopt;
    };
    // The word tails, the count and six figures make eight words.
    if (parts.size() != RoundTripTails::points + 2 || parts[0] != "tails") {
        return unsound();
    }
    RoundTripTails tails;
    const auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), tails.count);
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || tails.count < 1) {
        return unsound();
    }
    for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
        const std::string &text = parts[i + 2];
        if (text.find_first_not_of("0123456789.") != std::string::npos) {
            return unsound();
        }
        char *stop = nullptr;
        const double value = std::strtod(text.c_str(), &stop);
        // Equal neighbours pass, and so does zero, which a tiny time becomes at three decimals.
        if (stop != text.c_str() + text.size() || !std::isfinite(value) || value < 0.0 ||
            (i > 0 && value < tails.one_way_us[i - 1])) {
            return unsound();
        }
        tails.one_way_us[i] = value;
    }
    // The line is changed only after every check has passed; the second tab stays, because
    // parse_result_output requires it.
    line = body.substr(0, second + 1) + (newline ? "\n" : "");
    return tails;
}

}  // namespace sweep
