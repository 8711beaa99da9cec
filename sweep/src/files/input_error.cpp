/*
 * Builds the message once, without a line number when `line` is 0, and keeps both parts.
 */
#include "files/input_error.hpp"

#include <fmt/format.h>

namespace sweep {

InputError::InputError(const std::string &file, std::size_t line, const std::string &what)
    : std::runtime_error(line > 0 ? fmt::format("{}:{}: {}", file, line, what) : fmt::format("{}: {}", file, what)),
      file_(file), line_(line)
{}

}  // namespace sweep
