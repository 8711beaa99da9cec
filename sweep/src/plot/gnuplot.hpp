// The one way this tool runs gnuplot: the script on its standard input, the picture read back from its standard
// output (so no file name ever goes into a script), a time limit, a check that the picture is complete, and the
// picture written aside and renamed over the old one, which stays as it was when anything fails. gnuplot missing
// or failing is exit status 3, a picture that cannot be written 2, each with a message.
#pragma once

#include "base/exit_status.hpp"

#include <ostream>
#include <string>

namespace sweep {

// A text inside gnuplot's single quotes, where nothing is an escape but a doubled quote: titles, labels and tics,
// whatever the user wrote in them. Control characters (a newline would end the command and start another) become
// spaces, so the text stays one string of one command.
std::string gnuplot_quoted(const std::string &text);

// A picture's title, and the subtitle (none when empty) under it in a smaller font, `subtitle_points`, grey, with
// the top margin that holds both.
std::string title_lines(const std::string &title, const std::string &subtitle, int subtitle_points = 11);

// "svg" or "png" from the output's extension; throws std::invalid_argument otherwise.
std::string picture_format(const std::string &output);

// The terminal line of a picture in `format` ("svg" or "png"), `width` by `height` pixels, text never read as
// markup. The script sets no output: gnuplot draws on its standard output.
std::string terminal_line(const std::string &format, int width, int height, int font_points);

// Whether `bytes` hold a whole picture of `format`: an SVG document that is closed, a PNG up to its last chunk.
bool picture_complete(const std::string &format, const std::string &bytes);

// Runs gnuplot on `script` (which sets no output) and puts the picture it draws into `output`. Returns success;
// picture_failed (3) with a message on `err` when gnuplot is missing, fails or draws no whole picture; refused (2)
// when `output` cannot be written.
ExitStatus draw_with_gnuplot(const std::string &script, const std::string &output, std::ostream &err);

}  // namespace sweep
