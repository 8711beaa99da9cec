#include "mpi_job.hpp"

#include "launcher_config.hpp"
#include "process/process.hpp"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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
std::vector<std::string> launcher_environment()
{
    if (build_config::launcher_is_open_mpi && std::getenv("OMPI_MCA_hwloc_base_binding_policy") == nullptr) {
        return {"OMPI_MCA_hwloc_base_binding_policy=none"};
    }
    return {};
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
    // The tool's own process runner: the job in a group of its own, stopped whole past the time limit.
    sweep::ProcessRequest request;
    request.argv = job_command(processes, arguments, environment);
    request.environment = launcher_environment();
    request.timeout = job_time_limit;
    const sweep::ProcessResult done = sweep::run_process(request);
    return {done.stdout_text, done.stderr_text, done.ending == sweep::ProcessEnding::exited ? done.exit_code : -1};
}

std::vector<std::string> with_trace_layer(std::vector<std::string> knobs)
{
    knobs.insert(knobs.begin(), "LD_PRELOAD=" + build_config::trace_library);
    return knobs;
}
