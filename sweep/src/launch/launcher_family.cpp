#include "launch/launcher_family.hpp"

#include "benchmark/benchmark_job.hpp"

#include <fmt/format.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace sweep {

std::string to_string(LauncherFamily family)
{
    switch (family) {
    case LauncherFamily::hydra:
        return "hydra";
    case LauncherFamily::open_mpi:
        return "open-mpi";
    case LauncherFamily::slurm:
        return "slurm";
    case LauncherFamily::unknown:
        break;
    }
    return "unknown";
}

LauncherIdentity identify_from_text(const std::string &version_text)
{
    LauncherIdentity identity;
    std::istringstream lines(version_text);
    std::string line;
    std::string first;
    std::string hydra_version;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            continue;
        }
        line = line.substr(start);
        if (first.empty()) {
            first = line;
        }
        if (line.find("HYDRA") != std::string::npos) {
            identity.family = LauncherFamily::hydra;
        } else if (line.find("Open MPI") != std::string::npos || line.find("OpenRTE") != std::string::npos ||
                   line.find("Open RTE") != std::string::npos) {
            identity.family = LauncherFamily::open_mpi;
        } else if (line.rfind("slurm", 0) == 0) {
            identity.family = LauncherFamily::slurm;
        }
        if (hydra_version.empty() && line.rfind("Version:", 0) == 0) {
            hydra_version = line.substr(line.find_first_not_of(" \t", 8));
        }
    }
    if (identity.family == LauncherFamily::hydra && !hydra_version.empty()) {
        identity.version_line = "HYDRA " + hydra_version;
    } else {
        identity.version_line = first;
    }
    return identity;
}

LauncherIdentity identify_launcher(const std::string &program)
{
    JobRequest request;
    request.argv = {program, "--version"};
    request.timeout = std::chrono::seconds(20);
    const JobResult result = run_job(request);
    if (result.status == JobStatus::launch_failed) {
        return {};
    }
    return identify_from_text(result.stdout_text + "\n" + result.stderr_text);
}

std::vector<std::string> LaunchWords::command(const std::string &program, const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = words;
    if (ranks.empty()) {
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        if (r > 0) {
            argv.push_back(":");
        }
        argv.insert(argv.end(), ranks[r].begin(), ranks[r].end());
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
    }
    return argv;
}

std::string built_in_launcher()
{
    return LATENCY_SWEEP_DEFAULT_LAUNCHER;
}

namespace {

std::string numproc_flag()
{
    const std::string flag = LATENCY_SWEEP_NUMPROC_FLAG;
    return flag.empty() ? "-n" : flag;
}

}  // namespace

std::vector<std::string> launcher_preflags(LauncherFamily family, bool as_root)
{
    if (family == LauncherFamily::open_mpi && as_root) {
        return {"--allow-run-as-root"};
    }
    return {};
}

LaunchWords default_launch_words(const std::string &program, LauncherFamily family, const std::vector<int> &cores,
                                 bool as_root, bool shared_memory_only)
{
    LaunchWords launch;
    launch.words = {program};
    const std::vector<std::string> preflags = launcher_preflags(family, as_root);
    launch.words.insert(launch.words.end(), preflags.begin(), preflags.end());
    const bool two_cores = cores.size() >= 2;
    switch (family) {
    case LauncherFamily::hydra:
        // Hydra's own -bind-to loads the machine's topology in its proxy at every launch, a quarter of the
        // launch time here; taskset (below) gives each rank its core for nothing.
        if (shared_memory_only) {
            launch.words.insert(launch.words.end(),
                                {"-genv", "UCX_TLS", "self,sm", "-genv", "HWLOC_COMPONENTS", "-pci,-linuxio"});
        }
        break;
    case LauncherFamily::open_mpi:
        // Open MPI's own binding takes the first cores of the machine whatever it is asked; it is turned off, and
        // taskset (below) places each rank on the core given.
        if (two_cores) {
            launch.words.insert(launch.words.end(), {"--bind-to", "none"});
        }
        break;
    case LauncherFamily::slurm:
        launch.words.insert(launch.words.end(), {"-n", "2", "--cpu-bind=cores"});
        return launch;
    case LauncherFamily::unknown:
        launch.words.insert(launch.words.end(), {numproc_flag(), "2"});
        return launch;
    }
    // Hydra and Open MPI: one block per rank, each under taskset on its own core.
    if (two_cores) {
        for (int r = 0; r < 2; ++r) {
            launch.ranks.push_back({numproc_flag(), "1", "taskset", "-c", std::to_string(cores[r])});
        }
    } else {
        launch.words.insert(launch.words.end(), {numproc_flag(), "2"});
    }
    return launch;
}

std::vector<int> usable_cores()
{
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return cores;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cores.push_back(cpu);
        }
    }
    return cores;
}

void keep_off_cores(const std::vector<int> &usable, const std::vector<int> &avoid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int left = 0;
    for (int cpu : usable) {
        if (std::find(avoid.begin(), avoid.end(), cpu) == avoid.end()) {
            CPU_SET(cpu, &set);
            ++left;
        }
    }
    if (left > 0) {
        sched_setaffinity(0, sizeof set, &set);
    }
}

std::string default_latency_path()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "latency";
    }
    return (self.parent_path() / "latency").string();
}

std::string join_command(const std::vector<std::string> &argv)
{
    std::string line;
    for (const std::string &word : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                    "0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            line += word;
        } else {
            line += '\'';
            for (char c : word) {
                line += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            line += '\'';
        }
    }
    return line;
}

}  // namespace sweep
