// The one way this tool rewrites a whole file so that it is valid at every step: the new text goes to a file
// beside it, which then replaces the old one by a rename, so a reader (or an interrupted run) never sees half of it.
// Only a regular file (or none) is replaced that way; anything else (a pipe, /dev/stdout) is written in place.
#pragma once

#include <string>

namespace sweep {

// Throws std::runtime_error naming the file when it cannot be written.
void replace_file(const std::string &path, const std::string &text);

}  // namespace sweep
