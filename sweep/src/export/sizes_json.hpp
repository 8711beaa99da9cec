// The JSON file of a verb that measures size by size (`run`, `ab`): the context, "status" ("running" until the
// verb ends, then how it ended, with the machine's load at the end) and "sizes", one item a size in the order of
// their places, each item replaced as its size gains runs. On disk after each change, whole (files/json_file).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>

#include "files/json_file.hpp"

namespace sweep {

class SizesJsonFile {
public:
    // Writes an empty document at once, so that the file is checked before anything runs.
    explicit SizesJsonFile(const std::string &path);

    // The document begins as `context`, with no sizes yet and "status" "running".
    void begin(const nlohmann::json &context);
    // The size at `place` (0, 1, ... or any increasing numbers: the order of the items) now has `item`.
    void set(std::size_t place, nlohmann::json item);
    // `status` recorded with the load at the end.
    void finish(const std::string &status);

    const std::string &path() const { return path_; }

private:
    std::string path_;
    JsonFile file_;
    std::map<std::size_t, nlohmann::json> items_;
};

}  // namespace sweep
