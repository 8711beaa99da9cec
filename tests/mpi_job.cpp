#include "mpi_job.hpp"

#include "launcher_config.hpp"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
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

Finished run_job(int processes, const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    return test_support::run({.argv = job_command(processes, arguments, environment),
                              .environment = launcher_environment(),
                              .time_limit = job_time_limit});
}

std::vector<std::string> with_trace_layer(std::vector<std::string> knobs)
{
    knobs.insert(knobs.begin(), "LD_PRELOAD=" + build_config::trace_library);
    return knobs;
}
