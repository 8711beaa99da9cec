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

namespace {

// The line of the first bracket that opens a level beyond `limit` (strings skipped), 0 when none does.
std::size_t line_nested_beyond(const std::string &text, std::size_t limit)
{
    std::size_t depth = 0;
    std::size_t line = 1;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        }
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character, a quote or a backslash among them
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return line;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return 0;
}

}  // namespace

bool holds_text(const nlohmann::json &document, const std::string &key, const std::string &text)
{
    return document.is_object() && document.contains(key) && document[key].is_string() &&
           document[key].get<std::string>() == text;
}

std::string json_library_text(const nlohmann::json::exception &error)
{
    const std::string text = error.what();
    const std::size_t tag_end = text.find("] ");
    return text.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos ? text.substr(tag_end + 2) : text;
}

nlohmann::json read_json(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw InputError(path, 0, "cannot open the file");
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const std::size_t line = line_nested_beyond(text, json_depth_limit); line > 0) {
        throw InputError(path, line,
                         fmt::format("nested more than {} levels deep: not a file of this tool", json_depth_limit));
    }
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
