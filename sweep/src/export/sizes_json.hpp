// The JSON file of a verb that measures size by size (`run`, `ab`): the context, "status" ("running" until the
// verb ends, then how it ended, with the machine's load at the end) and "sizes", one item a size in the order of
// their places, each item replaced as its size gains runs. Written first at start, holding a resumed file's sizes,
// or at finish; then on disk after each change, whole (files/json_file).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>

namespace sweep {

class SizesJsonFile {
public:
    // Checks that the file can be written (throws std::runtime_error naming it); nothing is written yet.
    explicit SizesJsonFile(const std::string &path);

    // The document begins as `context`, with no sizes yet and "status" "running".
    void begin(const nlohmann::json &context);
    // The size at `place` (0, 1, ... or any increasing numbers: the order of the items) now has `item`; written
    // once started.
    void set(std::size_t place, nlohmann::json item);
    // Writes the document with the sizes set so far; from here on each set is written.
    void start();
    // `status` recorded, with the load at the end when started (a resume that measures nothing, finished without a
    // start, keeps the load its context records).
    void finish(const std::string &status);

    const std::string &path() const { return path_; }

private:
    void save() const;

    std::string path_;
    nlohmann::json document_;
    std::map<std::size_t, nlohmann::json> items_;
    bool started_ = false;
};

}  // namespace sweep
