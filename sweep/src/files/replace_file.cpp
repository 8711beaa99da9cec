#include "files/replace_file.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sweep {

void replace_file(const std::string &path, const std::string &text)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        std::ofstream out(path);
        out << text;
        out.flush();
        if (!out) {
            throw std::runtime_error(fmt::format("{}: cannot write the file", path));
        }
        return;
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            throw std::runtime_error(fmt::format("{}: cannot write the file", temporary));
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error(fmt::format("{}: cannot write the file", path));
    }
}

}  // namespace sweep
