// The parsers every verb's command line shares: one syntax for each kind of option, whichever verb it belongs to.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// --loop: "auto" (nullopt) or a count from 1 to 2000000000. Throws std::invalid_argument with a message.
std::optional<std::int64_t> parse_loop(const std::string &text);

// --threshold: a percentage, with or without its sign ("5", "5%", "2.5%"), as a fraction (0.05). Throws
// std::invalid_argument with a message.
double parse_threshold(std::string text);

// --window-ms: whole milliseconds, at least 1.
std::chrono::milliseconds window_from_ms(double milliseconds);

// --timeout: seconds as milliseconds; 0 is no limit.
std::chrono::milliseconds timeout_from_s(double seconds);

// Splits argv at the first "--": the words before stay for CLI11 (argc shrinks), the words after are the
// launcher's.
std::vector<std::string> split_launcher_words(int &argc, char **argv);

}  // namespace sweep
