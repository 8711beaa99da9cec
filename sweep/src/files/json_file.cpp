#include "files/json_file.hpp"

#include "files/csv.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <unistd.h>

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

void JsonFile::save() const
{
    const std::string temporary = path_ + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << document_.dump(2) << '\n';
        out.flush();
        if (!out) {
            throw std::runtime_error(fmt::format("{}: cannot write the file", temporary));
        }
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error(fmt::format("{}: cannot write the file", path_));
    }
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

std::string utc_timestamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(now));
}

std::string host_name()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "unknown";
    }
    return name;
}

}  // namespace sweep
