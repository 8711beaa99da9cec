// The launcher that starts a benchmark job: which family it is (learned from its own --version output), the
// words it is given, and the full argument vector of one job.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

enum class LauncherFamily { hydra, open_mpi, slurm, unknown };

std::string to_string(LauncherFamily family);

// What `LAUNCHER --version` said: the family and the first meaningful line (kept in the JSON).
struct LauncherIdentity {
    LauncherFamily family = LauncherFamily::unknown;
    std::string version_line;
};

// Runs `program --version` (argument vector, no shell) and reads the family from its output.
LauncherIdentity identify_launcher(const std::string &program);

// Reads the family from a launcher's --version text (split out so the table of known texts can be tested).
LauncherIdentity identify_from_text(const std::string &version_text);

// How one job is started. `words` come first; when `ranks` is empty the program and its arguments follow the
// words once (`mpiexec -n 2 latency 1000 8`); otherwise each rank gets its own block, joined by ":"
// (`mpiexec -n 1 taskset -c 0 latency 1000 8 : -n 1 taskset -c 1 latency 1000 8`).
struct LaunchWords {
    std::vector<std::string> words;
    std::vector<std::vector<std::string>> ranks;

    // The argument vector of one job running `program args...`.
    std::vector<std::string> command(const std::string &program, const std::vector<std::string> &args) const;
};

// Words every job of the family gets: Open MPI runs as root only when told it may.
std::vector<std::string> launcher_preflags(LauncherFamily family, bool as_root);

// The launcher the project was built with (baked in at configure time).
std::string built_in_launcher();

// The default words for the built-in launcher: two ranks on this host, each bound to a core of its own where the
// family allows it. `cores` are the CPUs this process may run on (the first two are used); `as_root` adds Open
// MPI's --allow-run-as-root. With `shared_memory_only` (the default unless UCX_TLS or HWLOC_COMPONENTS is set
// already) Hydra's ranks skip what a one-host job never uses: UCX opens only its shared-memory transports and
// hwloc leaves out the PCI and I/O devices; together nearly half of each launch's time here.
LaunchWords default_launch_words(const std::string &program, LauncherFamily family,
                                 const std::vector<int> &cores, bool as_root,
                                 bool shared_memory_only = std::getenv("UCX_TLS") == nullptr &&
                                                           std::getenv("HWLOC_COMPONENTS") == nullptr);

// The CPUs this process may run on, in ascending order.
std::vector<int> usable_cores();

// Moves this process (and so whatever it starts later) to the `usable` CPUs other than `avoid`, when any are left.
void keep_off_cores(const std::vector<int> &usable, const std::vector<int> &avoid);

// The benchmark installed beside this tool: dirname(/proc/self/exe)/latency.
std::string default_latency_path();

// One word list as a readable command line (for messages; quoting only where a word needs it).
std::string join_command(const std::vector<std::string> &argv);

}  // namespace sweep
