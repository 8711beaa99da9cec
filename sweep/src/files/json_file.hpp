// A JSON document kept valid on disk at every step: each change rewrites it to a temporary file that then
// replaces the old one, so a reader (or an interrupted run) never sees half a document.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace sweep {

class JsonFile {
public:
    // Writes `document` at once. Throws std::runtime_error when the file cannot be written.
    JsonFile(std::string path, nlohmann::json document);

    // Appends `item` to the array `key` (created when missing) and saves.
    void append(const std::string &key, nlohmann::json item);

    // Sets `key` to `value` and saves.
    void set(const std::string &key, nlohmann::json value);

    const nlohmann::json &document() const { return document_; }
    const std::string &path() const { return path_; }

private:
    void save() const;

    std::string path_;
    nlohmann::json document_;
};

// `value` as JSON text (indented by `indent`, one line when -1), any byte of its strings that is not UTF-8 written
// as U+FFFD, so the text is always valid JSON: for every JSON this tool writes.
std::string json_text(const nlohmann::json &value, int indent = -1);

// How deep the arrays and objects of a file read may nest: the files this tool writes nest five levels, and a file
// nested a hundred thousand deep would exhaust the stack of the code that copies or walks the document.
inline constexpr std::size_t json_depth_limit = 100;

// Reads a JSON file; throws InputError (files/input_error.hpp) naming the file and the line of a parse error, or of
// the bracket that nests deeper than json_depth_limit.
nlohmann::json read_json(const std::string &path);

// Whether `document` is an object whose `key` is the string `text` (false, not the library's type error, for a
// field of another type: {"tool": 5}).
bool holds_text(const nlohmann::json &document, const std::string &key, const std::string &text);

// The JSON library's message without its tag ("[json.exception.type_error.302] type must be number, but is
// string" is "type must be number, but is string"), for a message that names the file and the item.
std::string json_library_text(const nlohmann::json::exception &error);

}  // namespace sweep
