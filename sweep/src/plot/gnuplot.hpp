// The one way this tool runs gnuplot: the script on its standard input, a time limit, and a check that the
// picture was written. gnuplot missing or failing is exit status 3, with a message.
#pragma once

#include <ostream>
#include <string>

namespace sweep {

// A text inside gnuplot's single quotes, where nothing is an escape but a doubled quote: titles, labels and file
// names, whatever the user wrote in them.
std::string gnuplot_quoted(const std::string &text);

// "svg" or "png" from the output's extension; throws std::invalid_argument otherwise.
std::string picture_format(const std::string &output);

// Runs gnuplot on `script`, which draws into `output` (removed first, so that only a picture drawn now counts).
// Returns 0, or 3 with a message on `err`.
int draw_with_gnuplot(const std::string &script, const std::string &output, std::ostream &err);

}  // namespace sweep
