// What every verb's command line shares: the CLI11 checks and options alike in each verb, and the split at "--".
// The value parsers they call are settings/parsers.hpp's.
#pragma once

#include "settings/parsers.hpp"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace sweep {

// A check for an option whose given value may not be empty (CLI11 then says so, exit status 2): an empty
// --sizes or --cores would otherwise read as not given, and mean everything.
CLI::Validator not_empty(const std::string &example);

// Makes every verb of `app` read its numbers alike, as plain decimals: an option of a whole-number type takes
// digits alone (a sign where it may be negative), and refuses what CLI11 would otherwise read in another base
// ("0x10" as 16, "010" as 8) or around spaces (" 5" taken, "5 " refused); leading zeros are dropped, "010" is 10.
// --timeout's value is checked as parse_timeout reads it, so that an empty one is refused rather than taken for
// the default. Called once every verb's options are added.
void check_numbers_as_decimals(CLI::App &app);

// The options of a run's round trips that `run` and `ab` share: --loop, --skip and --window-ms.
void add_round_trip_options(CLI::App &verb, std::string &loop, std::optional<long long> &skip, std::string &window_ms);

// Declares one of a verb's output files (--csv, --json, --markdown, --summary, -o): the option's `names` ("--csv",
// "-o,--output"), the path it takes into `path` (left empty when the option is not given: that file is not written)
// and its help, `what`. Every verb declares its outputs through this one call; its body checks them together and
// locks them (files/replace_file.hpp: OutputFile, lock_outputs).
CLI::Option *add_output_option(CLI::App &verb, const std::string &names, std::string &path, const std::string &what);

// Splits argv at the first "--": the words before stay for CLI11 (argc shrinks), the words after are the
// launcher's, the first of them made absolute (absolute_program).
std::vector<std::string> split_launcher_words(int &argc, char **argv);

}  // namespace sweep
