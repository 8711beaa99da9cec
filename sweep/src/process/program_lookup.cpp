// Where a program would be started from, and why a path cannot be started (process.hpp's not_runnable and
// find_program).
#include "process/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sweep {

// The reason doubles as the verdict: an empty string means the file can be started. stat follows
// symbolic links, so a link is judged by its target.
std::string not_runnable(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? "does not exist" : std::strerror(errno);
    }
    // The type is tested before the permission, because X_OK on a directory means it can be
    // searched and would often succeed.
    if (S_ISDIR(info.st_mode)) {
        return "is a directory, not a program";
    }
    if (!S_ISREG(info.st_mode)) {
        return "is not a regular file";
    }
    if (::access(path.c_str(), X_OK) != 0) {
        return "is not executable";
    }
    return "";
}

std::string find_program(const std::string &program)
{
    if (program.find('/') != std::string::npos) {
        return not_runnable(program).empty() ? program : "";
    }
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    // An empty entry stands for the current directory: "/a::/b" tries /a, then ".", then /b, and
    // the first runnable match wins.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (!program.empty() && not_runnable(candidate).empty()) {
            return candidate;
        }
    }
    return "";
}

}  // namespace sweep
