// After every test, nothing the test started may still run. Each process this test program starts, and all they
// start in turn, inherit a mark in their environment, which stays with them even when they leave their process
// group or session and lose their parent; a test after which a marked process still runs (a few seconds allowed
// for it to end) fails, naming it, and the process is killed so that the tests after it start clean.
#include "test_support/harness.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const mark_name = "LATENCY_SWEEP_TEST_PROGRAM";

std::string mark_entry()
{
    return std::string(mark_name) + "=" + std::to_string(::getpid());
}

// The running processes (zombies left out) that carry this program's mark, other than this program.
std::vector<pid_t> marked_processes()
{
    std::vector<pid_t> found;
    const std::string entry = mark_entry();
    DIR *dir = ::opendir("/proc");
    if (dir == nullptr) {
        return found;
    }
    while (const dirent *item = ::readdir(dir)) {
        if (!std::isdigit(static_cast<unsigned char>(item->d_name[0]))) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::atoi(item->d_name));
        if (pid == ::getpid()) {
            continue;
        }
        if (!test_support::running(pid)) {
            continue;
        }
        const std::string environment = test_support::read_file(std::string("/proc/") + item->d_name + "/environ");
        std::istringstream entries(environment);
        for (std::string line; std::getline(entries, line, '\0');) {
            if (line == entry) {
                found.push_back(pid);
                break;
            }
        }
    }
    ::closedir(dir);
    return found;
}

std::string describe(pid_t pid)
{
    std::string line = test_support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : line) {
        if (c == '\0') {
            c = ' ';
        }
    }
    return std::to_string(pid) + " (" + line + ")";
}

class NoStrayProcess : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override
    {
        std::vector<pid_t> strays;
        if (test_support::wait_until(
                [&] {
                    strays = marked_processes();
                    return strays.empty();
                },
                std::chrono::seconds(5))) {
            return;
        }
        std::string names;
        for (pid_t pid : strays) {
            names += "\n  " + describe(pid);
            ::kill(pid, SIGKILL);
        }
        ADD_FAILURE() << "still running after the test (now killed):" << names;
    }
};

const bool installed = [] {
    ::setenv(mark_name, std::to_string(::getpid()).c_str(), 1);
    testing::UnitTest::GetInstance()->listeners().Append(new NoStrayProcess);
    return true;
}();

}  // namespace
