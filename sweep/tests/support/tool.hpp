// Helpers for the tests: run the real latency-sweep binary as a child process and look at what it left.
#pragma once

#include "process/process.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sweep::test {

inline const std::string tool = LATENCY_SWEEP_BINARY;
inline const std::string benchmark = LATENCY_BINARY;
inline const std::string stand_in = STAND_IN_LAUNCHER;

// Runs latency-sweep with `args` through the tool's own process runner (its own group, stopped at the time
// limit); standard output and error are kept apart, the exit code is in exit_code.
inline ProcessResult run_tool(const std::vector<std::string> &args,
                              std::chrono::seconds timeout = std::chrono::seconds(120))
{
    ProcessRequest request;
    request.argv = {tool};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.timeout = timeout;
    return run_process(request);
}

// A fresh folder for one test's files, removed with them when the test program ends.
inline std::filesystem::path scratch(const std::string &name)
{
    struct Removed {
        std::vector<std::filesystem::path> folders;
        ~Removed()
        {
            for (const auto &folder : folders) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        }
    };
    static Removed at_exit;
    const auto dir =
        std::filesystem::temp_directory_path() / ("latency-sweep-test-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    at_exit.folders.push_back(dir);
    return dir;
}

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace sweep::test
