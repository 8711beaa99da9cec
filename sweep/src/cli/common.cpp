#include "cli/common.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace sweep {

std::optional<std::int64_t> parse_loop(const std::string &text)
{
    if (text == "auto") {
        return std::nullopt;
    }
    std::int64_t loop = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), loop);
    if (error != std::errc() || end != text.data() + text.size() || loop < 1 || loop > 2000000000) {
        throw std::invalid_argument(fmt::format("--loop takes auto or a count from 1 to 2000000000, not '{}'", text));
    }
    return loop;
}

double parse_threshold(std::string text)
{
    const std::string given = text;
    if (!text.empty() && text.back() == '%') {
        text.pop_back();
    }
    std::size_t used = 0;
    double percent = -1.0;
    try {
        percent = std::stod(text, &used);
    } catch (const std::exception &) {
    }
    if (text.empty() || used != text.size() || !(percent >= 0.0) || !std::isfinite(percent)) {
        throw std::invalid_argument(fmt::format("--threshold '{}' is not a percentage such as 25%", given));
    }
    return percent / 100.0;
}

std::chrono::milliseconds window_from_ms(double milliseconds)
{
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(milliseconds)));
}

std::chrono::milliseconds timeout_from_s(double seconds)
{
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

std::vector<std::string> split_launcher_words(int &argc, char **argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            for (int j = i + 1; j < argc; ++j) {
                words.emplace_back(argv[j]);
            }
            argc = i;
            break;
        }
    }
    return words;
}

}  // namespace sweep
