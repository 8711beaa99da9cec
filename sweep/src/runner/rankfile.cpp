#include "runner/rankfile.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sweep {

std::string rankfile_prefix(long pid)
{
    return fmt::format("latency-sweep-rankfile-{}-", pid);
}

void remove_stale_rankfiles(const std::string &folder)
{
    const std::string start = "latency-sweep-rankfile-";
    // Whatever else the folder holds is a stranger's: a name that only looks like a rankfile's (a process id of
    // 20 digits), or a folder that cannot be read to the end, is left alone, never an error.
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::filesystem::directory_entry &entry = *entries;
        const std::string name = entry.path().filename().string();
        if (name.rfind(start, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(start.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) {
            continue;
        }
        long pid = 0;
        const auto [end_of_pid, parsed] = std::from_chars(rest.data(), rest.data() + dash, pid);
        if (parsed != std::errc() || end_of_pid != rest.data() + dash || pid > std::numeric_limits<pid_t>::max()) {
            continue;
        }
        // A process that still runs (or one of another user's, which kill may not signal) keeps its file.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlink(entry.path().c_str());
        }
    }
}

Rankfile::Rankfile()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    // Once a folder per process: a matrix makes a rankfile for each pair of a round, and a temporary folder of
    // millions of entries (one here held 2.3 million) takes tens of seconds to read each time.
    static std::mutex scanned_lock;
    static std::set<std::string> scanned;
    bool first = false;
    {
        const std::lock_guard<std::mutex> hold(scanned_lock);
        first = scanned.insert(folder.string()).second;
    }
    if (first) {
        remove_stale_rankfiles(folder.string());
    }
    std::string name = (folder / (rankfile_prefix(::getpid()) + "XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::close(fd);
        path_ = name;
    }
}

Rankfile::~Rankfile()
{
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

bool Rankfile::write(const std::string &text) const
{
    std::ofstream out(path_, std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace sweep
