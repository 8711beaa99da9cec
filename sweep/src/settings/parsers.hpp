// The parsers of the values every verb takes: one syntax for each kind of option, whichever verb it belongs to, and
// whether the command line gives it or a resumed file records it. Each refuses what is not a finite number in its
// range with a message that gives the range in words.
#pragma once

#include "base/units.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

// A plain decimal number (digits, one point, an exponent), finite; nullopt for anything else ("nan", "inf",
// "0x10", "", "5 ").
std::optional<double> plain_number(const std::string &text);

// --loop: "auto" (nullopt) or a count from 1 to 2000000000. Throws std::invalid_argument with a message.
std::optional<std::int64_t> parse_loop(const std::string &text);

// The counts the command line takes: --repeats of run and ab, --skip.
inline constexpr long long most_repeats = 1000000;

// A count option (`option`, as "--repeats") from `low` to `high`, as read from the command line or from a resumed
// sweep's file. Throws std::invalid_argument "--repeats takes a count from 1 to 1000000, not 0".
long long check_count(const std::string &option, long long value, long long low, long long high);

// --threshold, as a fraction: "5%" and "0.05" alike are 5%; a bare number below 1 is a fraction, from 1 up a
// percentage ("5" is 5%); from 0% to 1000%. Throws std::invalid_argument with a message.
double parse_threshold(std::string text);

// --window-ms: milliseconds from 1 to 600000, rounded to whole ones. Throws std::invalid_argument.
std::chrono::milliseconds parse_window_ms(const std::string &text);

// --timeout: seconds from 0.001 to 1000000, or 0 for no limit (0 ms). Throws std::invalid_argument.
std::chrono::milliseconds parse_timeout(const std::string &text);

// --sizes: the size list of base/units.hpp, refused when empty. Throws std::invalid_argument.
std::vector<std::int64_t> parse_sizes(const std::string &text);

// Sizes as a file records them (a resumed sweep's or ab's), each checked as --sizes checks its items, with the
// same messages: none, a size below 0 or one above the benchmark's largest message is refused
// (std::invalid_argument). Their order is the caller's to check.
std::vector<std::int64_t> check_sizes(const std::vector<std::int64_t> &sizes);

// A program named on the command line (--latency, --base-latency, --new-latency, the launcher's first word) as the
// one absolute path it is then checked at, started from and recorded as, so that the file checked is the file run:
// a name holding '/' is made absolute against the current folder (symbolic links kept); a bare name is looked up
// on PATH as a shell would (./latency names the one here) and made absolute; a bare name on no folder of PATH is
// returned as given, for the check to refuse.
std::string absolute_program(const std::string &given);

// The file a resume writes for an output its JSON records (`recorded`: its CSV, Markdown or picture): the one the
// option names when given (`given`), else, when the file recorded one, a file beside the JSON: the one recorded
// when it was beside the JSON then (in the folder of `recorded_json`, the JSON's path as recorded, or of `json` when
// none is), by its own name, when that name ends as `extension` does; else the one this tool names (s.json's s.csv,
// with `extension`). Never a path taken from the file: a recorded path elsewhere is said on `err`, with the option
// that writes it.
std::string resumed_output_path(const std::string &json, const std::string &recorded, const std::string &given,
                                const std::string &extension, const std::string &option, std::ostream &err,
                                const std::string &recorded_json = "");

}  // namespace sweep
