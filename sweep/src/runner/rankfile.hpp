// The rankfile Open MPI's core placement names: one temporary file for the whole matrix, rewritten for each pair
// and removed at the end.
#pragma once

#include <string>

namespace sweep {

class Rankfile {
public:
    Rankfile();
    ~Rankfile();
    Rankfile(const Rankfile &) = delete;
    Rankfile &operator=(const Rankfile &) = delete;

    // Empty when no temporary file could be made.
    const std::string &path() const { return path_; }
    // Replaces the file's text; false when it cannot be written.
    bool write(const std::string &text) const;

private:
    std::string path_;
};

}  // namespace sweep
