/*
 * Converts settings and recorded texts to JSON and back, in pairs whose two halves must change
 * together. An optional that is not set is written as a string and recognised on reading by the
 * value's JSON type, not by its wording. Texts that may not be UTF-8 take a longer route:
 * record_lossless tests the value by serialising it and adds an escaped twin where needed, and
 * recorded_lossless prefers that twin to the plain key.
 */
#include "files/settings_json.hpp"

#include "files/json_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace sweep {

nlohmann::json timeout_json(const std::optional<std::chrono::milliseconds> &option)
{
    if (!option) {
        return "auto";
    }
    return std::chrono::duration<double>(*option).count();
}

std::optional<std::chrono::milliseconds> timeout_from_json(const nlohmann::json &value)
{
    if (value.is_string()) {
        return std::nullopt;
    }
    // Rounds rather than truncates, since many decimal seconds have no exact double and the
    // product can land just under the whole millisecond. 1500 ms is written as 1.5 and comes back
    // as 1500.
    return std::chrono::milliseconds(std::llround(value.get<double>() * 1000.0));
}

nlohmann::json count_or_auto_json(const std::optional<std::int64_t> &count)
{
    return count ? nlohmann::json(*count) : nlohmann::json("auto");
}

std::optional<std::int64_t> count_or_auto_from_json(const nlohmann::json &value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<std::int64_t>();
}

long long recorded_whole(const nlohmann::json &value, const std::string &where)
{
    // is_number_integer is true of signed and unsigned values alike. An unsigned one of 2^63 or
    // more would turn negative in the conversion, so it is refused first.
    if (value.is_number_integer() &&
        (!value.is_number_unsigned() || value.get<std::uint64_t>() <= std::numeric_limits<long long>::max())) {
        return value.get<long long>();
    }
    throw std::invalid_argument(fmt::format("{}: '{}' is not a whole number", where, json_text(value)));
}

std::string recorded_text(const nlohmann::json &value)
{
    return value.is_string() ? value.get<std::string>() : json_text(value);
}

namespace {

bool holds_utf8_only(const nlohmann::json &value)
{
    // By default dump() throws type_error on a string that is not valid UTF-8, so the text it
    // builds is dropped and only the outcome counts.
    try {
        (void)value.dump();
        return true;
    } catch (const nlohmann::json::type_error &) {
        return false;
    }
}

nlohmann::json escaped_strings(const nlohmann::json &value)
{
    if (value.is_array()) {
        nlohmann::json escaped = nlohmann::json::array();
        for (const nlohmann::json &item : value) {
            escaped.push_back(escaped_strings(item));
        }
        return escaped;
    }
    if (!value.is_string()) {
        return value;
    }
    std::string escaped;
    for (const char c : value.get_ref<const std::string &>()) {
        const auto byte = static_cast<unsigned char>(c);
        // '%' is escaped too, or a literal one would be read back as the start of an escape: "50%"
        // becomes "50%25".
        if (byte == '%' || byte < 0x20 || byte >= 0x7f) {
            escaped += fmt::format("%{:02X}", byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

int hex_digit(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

nlohmann::json restored_strings(const nlohmann::json &value, const std::string &where)
{
    if (value.is_array()) {
        nlohmann::json restored = nlohmann::json::array();
        for (const nlohmann::json &item : value) {
            restored.push_back(restored_strings(item, where));
        }
        return restored;
    }
    if (!value.is_string()) {
        return value;
    }
    const std::string &text = value.get_ref<const std::string &>();
    std::string restored;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            restored += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "%E9" i + 2 is 2, below the size of 3, while
        // "%E" fails the test. low is read only once high was found, which keeps text[i + 2]
        // within the text.
        const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
        if (low < 0) {
            throw std::invalid_argument(
                fmt::format("{}: '{}' is not an escaped text (a % not followed by two hex digits)", where, text));
        }
        restored += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return restored;
}

}  // namespace

void record_lossless(nlohmann::json &object, const std::string &key, const nlohmann::json &value)
{
    object[key] = value;
    // Drops a twin left by an earlier value of the same key, which recorded_lossless would
    // otherwise return in place of the new one.
    if (holds_utf8_only(value)) {
        object.erase(key + "_bytes");
    } else {
        object[key + "_bytes"] = escaped_strings(value);
    }
}

nlohmann::json recorded_lossless(const nlohmann::json &object, const std::string &key)
{
    const std::string escaped = key + "_bytes";
    if (object.is_object() && object.contains(escaped)) {
        return restored_strings(object[escaped], escaped);
    }
    return object.at(key);
}

std::string recorded_path(const nlohmann::json &object, const std::string &key)
{
    return object.is_object() && object.contains(key) ? recorded_lossless(object, key).get<std::string>() : "";
}

}  // namespace sweep
