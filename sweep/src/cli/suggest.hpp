// What the tool says when its command line cannot be parsed: the parser's message with the tool's prefix, and for
// a verb or an option it does not have, the closest one it has ("did you mean --sizes?"), including the names other
// tools give the same thing (--warmup for --skip, --runs for --repeats).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sweep {

// The name among `names` closest to `given` (a few letters off, or one the start of the other), or "" when none
// is close enough to be meant. Leading dashes count as letters like any other.
std::string closest_name(const std::string &given, const std::vector<std::string> &names);

// What `option` (an option a verb does not have, as typed, without any "=value") is most likely meant to be among
// `verb_options`, the verb's own names: a word of another tool for one of them, else the closest name; "" for none.
std::string suggested_option(const std::string &option, const std::vector<std::string> &verb_options);

// The lines to print when `app` refused `args` (argv without the program and the launcher words) with `error`:
// each begins with "latency-sweep: ", names the verb or option that is not there and what was likely meant, and
// the last says where the options are listed.
std::string parse_error_message(const CLI::App &app, const CLI::ParseError &error,
                                const std::vector<std::string> &args);

}  // namespace sweep
