// What the matrix tests share: running the real latency-sweep as a child process, with extra environment, and
// files of their own in a fresh directory.
#pragma once

#include "launch/affinity.hpp"
#include "process/process.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace matrix_test {

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// A child started at once, through the tool's own process runner (its own group, its outputs captured), so that
// a test can signal it while it runs and then wait for it.
class Child {
public:
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
          const std::filesystem::path & /*dir*/)
        : process_(request(argv, extra_env))
    {}

    void signal(int number) const { process_.signal(number); }

    Finished wait()
    {
        const sweep::ProcessResult result = process_.wait();
        return {result.ending == sweep::ProcessEnding::not_started ? -1 : result.exit_code, result.stdout_text,
                result.stderr_text};
    }

    static std::string read_file(const std::filesystem::path &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static sweep::ProcessRequest request(const std::vector<std::string> &argv, const std::vector<std::string> &env)
    {
        sweep::ProcessRequest request;
        request.argv = argv;
        request.environment = env;
        request.timeout = std::chrono::minutes(5);
        return request;
    }

    sweep::Process process_;
};

// A fresh directory under the system's temporary directory, removed with its files at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs latency-sweep (the real one, from the build) to its end.
inline Finished run_sweep_tool(const std::vector<std::string> &args, const ScratchDir &dir,
                               const std::vector<std::string> &extra_env = {})
{
    std::vector<std::string> argv{LATENCY_SWEEP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return Child(argv, extra_env, dir.path()).wait();
}

// The launcher the project was built with, and its pre-flags, as words to give after "--".
inline std::vector<std::string> built_launcher_words()
{
    std::vector<std::string> words{MPIEXEC_EXECUTABLE_PATH};
    std::istringstream preflags(MPIEXEC_PREFLAGS_TEXT);
    for (std::string word; std::getline(preflags, word, ';');) {
        if (!word.empty()) {
            words.push_back(word);
        }
    }
    return words;
}

// `args`, then "--" and the launcher the project was built with.
inline std::vector<std::string> under_built_launcher(std::vector<std::string> args)
{
    args.push_back("--");
    const std::vector<std::string> words = built_launcher_words();
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// The first `count` cores this process may run on, as the matrix takes them (fewer when it may run on fewer).
inline std::vector<std::string> first_usable_cores(std::size_t count)
{
    std::vector<std::string> cores;
    for (int core : sweep::usable_cores()) {
        if (cores.size() < count) {
            cores.push_back(std::to_string(core));
        }
    }
    return cores;
}

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace matrix_test
