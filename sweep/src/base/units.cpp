/*
 * Turns the sizes and counts people type into numbers, and byte counts back into labels. A size
 * list is cut at its commas, each item goes through the single-size parser, whole or as the two
 * ends of a range, and the gathered sizes are sorted and stripped of repeats at the end. Bad sizes
 * leave as std::invalid_argument quoting the text, while the plain count parser answers nullopt
 * instead.
 */
#include "base/units.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace sweep {

namespace {

std::string_view trim(std::string_view text)
{
    // std::isspace is undefined for a negative char, hence the cast. Only the view shrinks, so the
    // result still points into the caller's text.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace

std::optional<long long> parse_whole_number(const std::string &text)
{
    std::size_t used = 0;
    long long value = 0;
    try {
        // Text without a number and a number beyond long long both throw, and both become nullopt.
        value = std::stoll(text, &used);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // For "12x" stoll stops after 2 of 3 characters, so the text is refused.
    if (used != text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int64_t parse_size(std::string_view text)
{
    const std::string_view original = text;
    text = trim(text);
    std::int64_t value = 0;
    // from_chars takes no leading white space, so the trim must come first. It stops at the
    // suffix: "4 K" gives 4 and leaves " K" for the next step.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value < 0) {
        throw std::invalid_argument(fmt::format("not a size: '{}'", original));
    }
    const std::string suffix = lower(trim(std::string_view(end, text.data() + text.size() - end)));
    std::int64_t unit = 1;
    if (suffix.empty() || suffix == "b") {
        unit = 1;
    } else if (suffix == "k" || suffix == "kb" || suffix == "ki" || suffix == "kib") {
        unit = 1024;
    } else if (suffix == "m" || suffix == "mb" || suffix == "mi" || suffix == "mib") {
        unit = 1024 * 1024;
    } else {
        throw std::invalid_argument(fmt::format("not a size: '{}' (suffixes: K, M)", original));
    }
    // Dividing the limit instead of multiplying the value keeps a huge number from overflowing.
    // With M the quotient is 4198400 / 1048576 = 4, so 4M passes and 5M does not.
    if (value > max_message_size / unit) {
        throw std::invalid_argument(
            fmt::format("size '{}' is above the largest message, {} bytes", original, max_message_size));
    }
    return value * unit;
}

std::vector<std::int64_t> parse_size_list(std::string_view text)
{
    std::vector<std::int64_t> sizes;
    std::size_t start = 0;
    // The <= gives a trailing comma one more pass: "8," comes back with start at 2, the text's
    // length, and fails as an empty item, as does an empty list.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view item = trim(text.substr(start, comma - start));
        if (item.empty()) {
            throw std::invalid_argument(fmt::format("empty item in the size list '{}'", text));
        }
        const std::size_t dash = item.find('-');
        if (dash == 0) {
            throw std::invalid_argument(
                fmt::format("not a size: '{}' (a size is 0 or more; a range is A-B, as 0-4M)", item));
        }
        if (dash == std::string_view::npos) {
            sizes.push_back(parse_size(item));
        } else {
            const std::int64_t from = parse_size(item.substr(0, dash));
            const std::int64_t to = parse_size(item.substr(dash + 1));
            if (to < from) {
                throw std::invalid_argument(fmt::format("range '{}' runs backwards", item));
            }
            std::int64_t size = from;
            // Zero doubled stays zero and the loop would never end, so 0 is stored by itself and
            // doubling starts at 1.
            if (size == 0) {
                sizes.push_back(0);
                size = 1;
            }
            // The upper end is listed only when a doubling lands on it: 3-20 gives 3, 6, 12.
            for (; size <= to; size *= 2) {
                sizes.push_back(size);
            }
        }
        start = comma + 1;
    }
    // std::unique drops only neighbouring repeats, so the sort must come first: "1-4,2" gathers 1,
    // 2, 4, 2 and ends as 1, 2, 4.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

std::vector<std::int64_t> default_sizes()
{
    return parse_size_list("0-4M");
}

std::string format_size(std::int64_t bytes)
{
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = 1024 * 1024;
    // The larger unit is used only when it divides exactly: 1049600 bytes fail here and become
    // "1025 KiB".
    if (bytes >= mib && bytes % mib == 0) {
        return fmt::format("{} MiB", bytes / mib);
    }
    if (bytes >= kib && bytes % kib == 0) {
        return fmt::format("{} KiB", bytes / kib);
    }
    return fmt::format("{} B", bytes);
}

}  // namespace sweep
