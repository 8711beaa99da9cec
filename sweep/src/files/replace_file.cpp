#include "files/replace_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweep {
namespace {

// A bare name such as "out.csv" has an empty parent, which stat and access would refuse; "."
// stands for the current folder.
std::string folder_of(const std::string &path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

[[noreturn]] void fail(const std::string &path, const std::string &why)
{
    throw std::runtime_error(fmt::format("{}: cannot write the file: {}", path, why));
}

// Writes all of `text` to `fd`; false with errno set when it cannot.
bool write_all(int fd, const std::string &text)
{
    // write may take only part of the text: if 4 of 10 bytes go, the next call starts at byte 4
    // and asks for 6. An interrupted call is repeated from the same place.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so one is given for the caller's message.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Accepts a file that does not exist yet, as long as its folder can take it. The folder is checked
// for an existing file too, since replace_file creates its temporary file there.
void check_writable(const std::string &path)
{
    if (path.empty()) {
        fail(path, "no file name");
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            fail(path,
                 S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file (a device, a pipe or a socket)");
        }
        // The mode bits are looked at besides access because access grants root writing even to a
        // file of mode 0444.
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
            fail(path, "it is read-only");
        }
    } else if (errno != ENOENT) {
        fail(path, std::strerror(errno));
    }
    const std::string folder = folder_of(path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        fail(path, fmt::format("no folder {}", folder));
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        fail(path, fmt::format("the folder {} is not writable", folder));
    }
}

void replace_file_in_parts(const std::string &path,
                           const std::function<void(const std::function<void(const std::string &)> &)> &write_parts)
{
    check_writable(path);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        fail(path, fmt::format("no temporary file beside it: {}", std::strerror(errno)));
    }
    // mkstemp makes the file private; the result gets the mode a new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    bool written = ::fchmod(fd, mode) == 0;
    int write_error = errno;
    // The parts gathered into writes of a MiB or so.
    std::string buffer;
    const auto flush = [&] {
        if (written && !buffer.empty()) {
            written = write_all(fd, buffer);
            write_error = errno;
        }
        buffer.clear();
    };
    try {
        write_parts([&](const std::string &part) {
            if (buffer.empty() && part.size() >= (std::size_t{1} << 20)) {
                if (written) {
                    written = write_all(fd, part);  // a large part as it is, not copied
                    write_error = errno;
                }
                return;
            }
            buffer += part;
            if (buffer.size() >= (std::size_t{1} << 20)) {
                flush();
            }
        });
        flush();
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        fail(path, std::strerror(written ? errno : write_error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        fail(path, std::strerror(rename_error));
    }
}

void replace_file(const std::string &path, const std::string &text)
{
    replace_file_in_parts(path, [&](const std::function<void(const std::string &)> &write) { write(text); });
}

LineFile::LineFile(std::string path, const std::string &first, bool keep) : path_(std::move(path))
{
    // With `keep` the content stays and `first` is not used. The file must then exist, as the open
    // below does not create one.
    if (keep) {
        check_writable(path_);
    } else {
        replace_file(path_, first);
    }
    // Opened after replace_file, whose rename puts a new file at the path: a descriptor from
    // before would write to the old one. O_APPEND sends each write to the current end, also after
    // clear has cut the file to nothing.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        fail(path_, std::strerror(errno));
    }
}

LineFile::~LineFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LineFile::append(const std::string &line)
{
    // The length before the line, to cut back to if the write fails halfway: at 120 bytes, a line
    // that stops after 5 leaves 125, and the file is cut to 120 again.
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    if (!write_all(fd_, line + "\n")) {
        // Saved first, because ftruncate may change errno.
        const int error = errno;
        if (before >= 0 && ::ftruncate(fd_, before) != 0) {
            // the file keeps a cut-off line; the message below still says the write failed
        }
        throw std::runtime_error(fmt::format("{}: writing failed: {}", path_, std::strerror(error)));
    }
}

// Empties the file through the open descriptor, so appending can go on. The `first` text of the
// constructor goes too and is not written again.
void LineFile::clear()
{
    if (::ftruncate(fd_, 0) != 0) {
        fail(path_, std::strerror(errno));
    }
}

void LineFile::remove()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Marks the descriptor as closed, so the destructor does not close a number that may by
        // then belong to another file.
        fd_ = -1;
    }
    ::unlink(path_.c_str());
}

bool same_file_path(const std::string &a, const std::string &b)
{
    std::error_code error;
    // Compares the files themselves, so links to one file count as the same. Files not there yet
    // cannot match this way; their resolved paths are compared below, where "out.csv" and
    // "./out.csv" come out equal.
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    const auto left = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    const auto right = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return !error && left == right;
}

void check_distinct_files(const std::vector<OutputFile> &files)
{
    const auto same = same_file_path;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (files[i].given() && files[j].given() && same(files[i].path, files[j].path)) {
                throw std::invalid_argument(fmt::format("{} and {} name the same file, {}: give each its own",
                                                        files[i].option, files[j].option, files[j].path));
            }
        }
    }
}

namespace {

// Why what stands at a lock's path is not a lock of this tool, by what lstat says of it; empty when it may be one
// (a regular file of one name, a few bytes long).
std::string not_a_lock(const struct stat &info)
{
    if (S_ISLNK(info.st_mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(info.st_mode)) {
        return "a folder";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file (a pipe, a device or a socket)";
    }
    if (info.st_nlink != 1) {
        return "a file of more than one name (a hard link)";
    }
    return "";
}

bool same_inode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A lock of this tool holds a process id and a line break, or nothing yet (the moment after its holder made it).
bool holds_a_lock_text(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    if (n < 0 || n == static_cast<ssize_t>(sizeof text)) {
        return false;
    }
    const std::string held(text, static_cast<std::size_t>(n));
    const std::size_t digits = held.find_first_not_of("0123456789");
    return digits == std::string::npos || (digits > 0 && held.substr(digits) == "\n");
}

[[noreturn]] void refuse_lock(const std::string &path, const std::string &option, const std::string &lock,
                              const std::string &why)
{
    throw std::runtime_error(fmt::format("{} ({}): its lock path {} holds something other than a lock of "
                                         "latency-sweep ({}), left as it is: remove it, or give this one other files",
                                         path, option, lock, why));
}

// Removes the lock file only while the path still names the file this descriptor holds: what stands there in its
// place (put there by someone else) is no file of this tool's.
void release_lock(const std::string &lock, int fd)
{
    struct stat held {};
    struct stat there {};
    if (::fstat(fd, &held) == 0 && ::lstat(lock.c_str(), &there) == 0 && same_inode(held, there)) {
        ::unlink(lock.c_str());
    }
    ::close(fd);
}

// Opens the lock file at `lock` (made here when there is none) without following a link and without opening
// anything but a regular file; -1 when it changed on the way (made or removed by another instance meanwhile), to be
// tried again. Throws, naming it, when it is not a lock of this tool.
int open_lock(const std::string &path, const std::string &option, const std::string &lock)
{
    const int made = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (made >= 0) {
        return made;
    }
    if (errno != EEXIST) {
        fail(path, fmt::format("no lock file {} beside it: {}", lock, std::strerror(errno)));
    }
    struct stat there {};
    if (::lstat(lock.c_str(), &there) != 0) {
        if (errno == ENOENT) {
            return -1;
        }
        fail(path, fmt::format("cannot look at its lock file {}: {}", lock, std::strerror(errno)));
    }
    if (const std::string why = not_a_lock(there); !why.empty()) {
        refuse_lock(path, option, lock, why);
    }
    const int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) {
            return -1;  // replaced since lstat: looked at again
        }
        fail(path, fmt::format("no lock file {} beside it: {}", lock, std::strerror(errno)));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !same_inode(opened, there)) {
        ::close(fd);
        return -1;
    }
    if (!not_a_lock(opened).empty() || !holds_a_lock_text(fd)) {
        ::close(fd);
        refuse_lock(path, option, lock, "a file holding other text than a process id");
    }
    return fd;
}

}  // namespace

OutputLocks::OutputLocks(const std::vector<OutputFile> &files)
{
    try {
        for (const auto &[option, path] : files) {
            if (path.empty()) {
                continue;
            }
            // Beside the file the path leads to, so that two names of it (a link, "./") take one lock.
            std::error_code error;
            const auto real = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
            const std::string lock = (error ? path : real.string()) + ".lock";
            // Each try is a race lost to another instance making or removing the lock in the meantime: a few do.
            constexpr int tries = 100;
            for (int attempt = 0;; ++attempt) {
                if (attempt == tries) {
                    fail(path, fmt::format("its lock file {} keeps changing under this process", lock));
                }
                const int fd = open_lock(path, option, lock);
                if (fd < 0) {
                    continue;
                }
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                    const int error = errno;
                    char text[32] = {};
                    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
                    ::close(fd);
                    if (error != EWOULDBLOCK) {
                        fail(path, fmt::format("cannot lock {}: {}", lock, std::strerror(error)));
                    }
                    const std::string holder = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
                    const std::string pid = holder.substr(0, holder.find_first_not_of("0123456789"));
                    throw std::runtime_error(
                        fmt::format("{} ({}) is being written by another latency-sweep ({}, {}): wait for it to end, "
                                    "or give this one other files",
                                    path, option, pid.empty() ? "its process id not yet written" : "pid " + pid, lock));
                }
                // A holder that ended removed the file it locked; locked after that, this descriptor's file is
                // no longer the one at the path: take the new one.
                struct stat locked {};
                struct stat there {};
                if (::fstat(fd, &locked) != 0 || ::lstat(lock.c_str(), &there) != 0 || !same_inode(locked, there)) {
                    ::close(fd);
                    continue;
                }
                // The id is only for the message of a second instance: a full disk that cannot take it leaves
                // the lock held all the same.
                const std::string pid = std::to_string(::getpid()) + "\n";
                if (::ftruncate(fd, 0) != 0 ||
                    ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
                    // said as "its process id not yet written"
                }
                held_.emplace_back(lock, fd);
                break;
            }
        }
    } catch (...) {
        for (const auto &[lock, fd] : held_) {
            release_lock(lock, fd);
        }
        throw;
    }
}

OutputLocks::~OutputLocks()
{
    // Removed while still held, then released: whoever waits on this file sees it gone and takes a new one.
    for (const auto &[lock, fd] : held_) {
        release_lock(lock, fd);
    }
}

// Device and inode number together identify a file whatever name leads to it; stat follows
// symbolic links.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const std::string &path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>{info.st_dev, info.st_ino};
}

void check_outputs_apart_from_file(const std::vector<OutputFile> &outputs,
                                   const std::pair<std::string, std::string> &input)
{
    const auto read = file_identity(input.second);
    if (!read) {
        return;
    }
    for (const auto &[option, output] : outputs) {
        if (file_identity(output) == read) {
            const std::string named = input.first.empty() ? input.second : input.first + " " + input.second;
            throw std::invalid_argument(
                fmt::format("{} {} is the input {}: give the output a file of its own", option, output, named));
        }
    }
}

void check_outputs_apart_from_inputs(const std::vector<OutputFile> &outputs,
                                     const std::vector<std::pair<std::string, std::string>> &inputs)
{
    for (const auto &input : inputs) {
        check_outputs_apart_from_file(outputs, input);
    }
    for (const auto &[option, output] : outputs) {
        const auto written = file_identity(output);
        if (!written) {
            continue;  // not there yet: no input
        }
        for (const auto &[what, input] : inputs) {
            // "the input BASE a.csv" where the inputs have names of their own, "the input a.csv" where not.
            const std::string named = what.empty() ? input : what + " " + input;
            for (const char *extension : {".csv", ".json"}) {
                const std::string beside = std::filesystem::path(input).replace_extension(extension).string();
                if (beside != input && file_identity(beside) == written) {
                    throw std::invalid_argument(
                        fmt::format("{} {} is the {} beside the input {}, read with it: give the output a file "
                                    "of its own",
                                    option, output, std::string(extension) == ".csv" ? "CSV" : "JSON", named));
                }
            }
        }
    }
}

void check_output_files(const std::vector<OutputFile> &files)
{
    check_distinct_files(files);
    for (const OutputFile &file : files) {
        if (file.given()) {
            check_writable(file.path);
        }
    }
}

std::unique_ptr<OutputLocks> lock_outputs(const std::vector<OutputFile> &outputs, std::ostream &err,
                                          const std::vector<OutputFile> &also_locked)
{
    try {
        check_output_files(outputs);
        std::vector<OutputFile> locked = outputs;
        locked.insert(locked.end(), also_locked.begin(), also_locked.end());
        return std::make_unique<OutputLocks>(locked);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return nullptr;
    }
}

}  // namespace sweep
