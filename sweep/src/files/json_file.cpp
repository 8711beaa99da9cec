#include "files/json_file.hpp"

#include "files/input_error.hpp"
#include "files/replace_file.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

namespace sweep {

JsonFile::JsonFile(std::string path, nlohmann::json document) : path_(std::move(path)), document_(std::move(document))
{
    save();
}

void JsonFile::append(const std::string &key, nlohmann::json item)
{
    if (!document_.contains(key)) {
        document_[key] = nlohmann::json::array();
    }
    document_[key].push_back(std::move(item));
    save();
}

void JsonFile::set(const std::string &key, nlohmann::json value)
{
    document_[key] = std::move(value);
    save();
}

std::string json_text(const nlohmann::json &value, int indent)
{
    // Labels, paths, a failed run's standard error and the environment are bytes, not always UTF-8, and JSON text
    // must be: a byte that is not is written as U+FFFD, and the file stays valid for every reader.
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsonFile::save() const
{
    replace_file(path_, json_text(document_, 2) + "\n");
}

nlohmann::json read_json(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw InputError(path, 0, "cannot open the file");
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error &error) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < error.byte && i < text.size(); ++i) {
            line += text[i] == '\n' ? 1 : 0;
        }
        throw InputError(path, line, "not valid JSON");
    }
}

}  // namespace sweep
