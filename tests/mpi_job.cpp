#include "mpi_job.hpp"

#include "launcher_config.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

constexpr auto job_time_limit = std::chrono::seconds(60);

// Processor cores this process may run on, counted as Open MPI counts its default slots: one per core, not per
// hardware thread.
int usable_core_count()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return static_cast<int>(std::thread::hardware_concurrency());
    }
    std::set<std::pair<std::string, std::string>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        if (!CPU_ISSET(cpu, &allowed)) {
            continue;
        }
        const std::filesystem::path topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology";
        std::string package = "?";
        std::string core = std::to_string(cpu);
        std::ifstream(topology / "physical_package_id") >> package;
        std::ifstream(topology / "core_id") >> core;
        cores.emplace(package, core);
    }
    return static_cast<int>(cores.size());
}

// Open MPI's launcher refuses to run as root and to start more processes than there are cores unless told
// otherwise; MPICH's launcher needs neither, so nothing is added for it.
std::vector<std::string> launcher_permissions(int processes)
{
    std::vector<std::string> flags;
    if (!build_config::launcher_is_open_mpi) {
        return flags;
    }
    if (geteuid() == 0) {
        flags.emplace_back("--allow-run-as-root");
    }
    if (processes > usable_core_count()) {
        flags.emplace_back("--oversubscribe");
    }
    return flags;
}

// Open MPI binds the ranks of a small job to the first cores by default, where any other job bound the same
// way (a benchmark running beside the suite) would share them and slow both to the scheduler's time slice.
// Left unbound, the ranks go to idle cores; a binding the caller chose still wins. MPICH's launcher does not
// bind unless asked.
void set_launcher_environment()
{
    if (build_config::launcher_is_open_mpi) {
        setenv("OMPI_MCA_hwloc_base_binding_policy", "none", 0);
    }
}

std::vector<std::string> job_command(int processes, const std::vector<std::string> &arguments,
                                     const std::vector<std::string> &environment)
{
    std::vector<std::string> command{build_config::launcher};
    for (const auto &flag : launcher_permissions(processes)) {
        command.push_back(flag);
    }
    command.push_back(build_config::numproc_flag);
    command.push_back(std::to_string(processes));
    command.insert(command.end(), build_config::launcher_preflags.begin(), build_config::launcher_preflags.end());
    if (!environment.empty()) {
        command.emplace_back("env");
        command.insert(command.end(), environment.begin(), environment.end());
    }
    command.push_back(build_config::latency_binary);
    command.insert(command.end(), build_config::launcher_postflags.begin(), build_config::launcher_postflags.end());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

[[noreturn]] void exec_in_child(const std::vector<std::string> &command, const std::filesystem::path &out,
                                const std::filesystem::path &err)
{
    setpgid(0, 0);  // its own process group, so that a job past its time limit can be killed whole
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
        _exit(127);
    }
    set_launcher_environment();
    std::vector<char *> argv;
    for (const auto &word : command) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "latency-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch directory from " + pattern);
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

JobResult run_job(int processes, const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    const ScratchDir outputs;
    const auto out = outputs.path() / "stdout";
    const auto err = outputs.path() / "stderr";
    const auto command = job_command(processes, arguments, environment);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        exec_in_child(command, out, err);
    }

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + job_time_limit;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::vector<std::string> with_trace_layer(std::vector<std::string> knobs)
{
    knobs.insert(knobs.begin(), "LD_PRELOAD=" + build_config::trace_library);
    return knobs;
}
