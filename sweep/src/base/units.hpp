// Message sizes as people write them (8, 4K, 1M, ranges) and as the tables show them (512 B, 4 KiB), and the plain
// counts of the command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sweep {

// Largest message the benchmark accepts: 4 MiB + 4 KiB.
inline constexpr std::int64_t max_message_size = 4 * 1024 * 1024 + 4 * 1024;

// The most round trips a run times (--loop), and the most it skips before them (--skip): the bounds of the command
// lines and of every loop a resumed file records.
inline constexpr std::int64_t most_loop = 2000000000;
inline constexpr std::int64_t most_skip = 2000000000;

// "8", "4K", "4k", "1M", "2KiB", "16B": a byte count with an optional binary suffix (K = 1024, M = 1048576).
// Throws std::invalid_argument with the text in its message when it is not one.
std::int64_t parse_size(std::string_view text);

// A comma-separated list of sizes and ranges. "A-B" is A and every doubling of it up to B; a range from 0 is 0
// followed by 1, 2, 4, ... up to B. "0-4M" is the default sweep. Sorted, without duplicates.
std::vector<std::int64_t> parse_size_list(std::string_view text);

// The default sweep: 0 B and every power of two from 1 B to 4 MiB (25 sizes).
std::vector<std::int64_t> default_sizes();

// A whole decimal number as std::stoll reads it (white space before it and a sign taken), the whole text used;
// nullopt when the text is empty, has anything after the number, or is beyond a long long: the counts of the
// command lines that are neither sizes nor CLI11's own options (--concurrent, latency-matrix's plan).
std::optional<long long> parse_whole_number(const std::string &text);

// "0 B", "512 B", "1 KiB", "4 MiB"; sizes that are not a whole number of units keep their bytes ("1536 B").
std::string format_size(std::int64_t bytes);

}  // namespace sweep
