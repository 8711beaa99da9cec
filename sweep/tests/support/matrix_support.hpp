// What the matrix tests share: running the real latency-sweep as a child process, with extra environment, and
// files of their own in a fresh directory.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace matrix_test {

struct Finished {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// A child whose standard output and error go to files, so a test can watch the files while it runs.
class Child {
public:
    Child(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
          const std::filesystem::path &dir)
        : out_(dir / "stdout.txt"), err_(dir / "stderr.txt")
    {
        std::vector<std::string> env(extra_env);
        for (char **entry = environ; *entry != nullptr; ++entry) {
            env.emplace_back(*entry);
        }
        std::vector<char *> args, envp;
        for (const std::string &word : argv) {
            args.push_back(const_cast<char *>(word.c_str()));
        }
        for (const std::string &entry : env) {
            envp.push_back(const_cast<char *>(entry.c_str()));
        }
        args.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    void signal(int number) const { ::kill(pid_, number); }

    Finished wait() const
    {
        Finished done;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        done.out = read_file(out_);
        done.err = read_file(err_);
        return done;
    }

    static std::string read_file(const std::filesystem::path &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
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
