// An input that cannot be read: "FILE:LINE: what" (line 0 when the file itself is the problem).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace sweep {

class InputError : public std::runtime_error {
public:
    InputError(const std::string &file, std::size_t line, const std::string &what);
    const std::string &file() const { return file_; }
    std::size_t line() const { return line_; }

private:
    std::string file_;
    std::size_t line_;
};

}  // namespace sweep
