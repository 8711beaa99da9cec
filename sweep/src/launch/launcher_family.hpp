// The launcher families this tool knows (MPICH's Hydra, Open MPI, Slurm's srun, and a fallback for any other), each
// described by one table row: how its --version output names it, the words of the default two-rank job, the words
// that place the ranks on chosen cores or hosts, its rank-label option, its root flag and its process-count flag.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace sweep {

enum class LauncherFamily { hydra, open_mpi, slurm, unknown };

std::string to_string(LauncherFamily family);

// One family's rules. In the placement words {a} and {b} stand for the two cores or hosts, {rankfile} for the
// rankfile's path.
struct FamilyRules {
    LauncherFamily family = LauncherFamily::unknown;
    std::string name;                        // in tests and the files: "hydra", "open-mpi", "slurm", "unknown"
    std::string title;                       // in messages: "MPICH's Hydra"; empty for the fallback
    std::string library;                     // a series' default label: "MPICH"; empty: the launcher's file name
    std::vector<std::string> version_marks;  // a --version line holding one of these names the family...
    bool mark_starts_line = false;           // ...only at the start of the line
    std::string version_field;               // the line "FIELD value" that gives the version, when not the first
    std::string process_count_flag;          // "-n"
    std::string root_flag;                   // needed to run as root; empty: none
    // The default job (see default_launch_words): the words of a launcher that starts and binds both ranks
    // itself, or, with `taskset_per_rank`, one block per rank under taskset after `unbind_words`.
    std::vector<std::string> two_rank_words;
    bool taskset_per_rank = false;
    std::vector<std::string> unbind_words;         // the family's own binding turned off, before taskset
    std::vector<std::string> shared_memory_words;  // what a one-host job can leave out (Hydra's ranks)
    // Placement for the matrix; empty `on_cores`: the family cannot place ranks.
    std::vector<std::string> on_cores;
    std::string rankfile;  // the rankfile's text for a core pair; empty: none
    std::vector<std::string> on_hosts;
    // Placement of one job over every node of a matrix (the one-job engine): {n} the number of ranks, {list} the
    // nodes joined by commas (each host as `job_host_item` writes it, {node} standing for the host), {rankfile}
    // the rankfile's path, whose text is one `job_rankfile_line` a rank ({i} its rank, {node} its core).
    std::vector<std::string> job_on_cores;
    std::string job_rankfile_line;
    std::vector<std::string> job_on_hosts;
    std::string job_host_item = "{node}";
    // Standard input reaches the job's first rank alone (run's one-job engine takes its runs there).
    bool input_to_first_rank = false;
    std::string rank_label;     // the option that prefixes each output line with its rank
    std::string labelled_line;  // a regex: the rank, then the line as the program wrote it
    // The words that give the ranks one variable, {name} and {value} standing for its parts: one group of words per
    // variable, or, with `environment_joined`, one word for all of them, their NAME=VALUE joined by commas in
    // {list}. `environment_per_block`: the words go into every rank block (a per-block option). Empty: the family
    // has no such words and the launcher's own environment carries the variables to the ranks.
    std::vector<std::string> environment_words;
    bool environment_joined = false;
    bool environment_per_block = false;
};

// The row of a family; LauncherFamily::unknown gives the fallback row.
const FamilyRules &family_rules(LauncherFamily family);

// The titles of the families that can place ranks on chosen cores or hosts, for messages: "MPICH's Hydra, Open
// MPI or Slurm's srun".
std::string placing_families();

// What `LAUNCHER --version` said: the family and the first meaningful line (kept in the JSON).
struct LauncherIdentity {
    LauncherFamily family = LauncherFamily::unknown;
    std::string version_line;
    // Why it could not be asked: "the launcher 'mpiexec.x' was not found on PATH", "'mpiexec --version' did not
    // end within 10 s; it was stopped"; empty when it answered, whatever it said.
    std::string problem;
    bool found = true;         // false: no such program (`problem` says so)
    bool interrupted = false;  // Ctrl-C arrived while it was asked
};

// How long `LAUNCHER --version` may take.
inline constexpr std::chrono::seconds version_limit{10};

// Runs `program --version` (argument vector, no shell; within version_limit, and stopped with everything it
// started on Ctrl-C) and reads the family from its output.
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
    // The words, then every rank's: all that may set the ranks' variables.
    std::vector<std::string> all_words() const;
};

// A variable for the ranks, as --base-env and --new-env take it: NAME=VALUE, NAME a shell-style name (letters,
// digits, underscores, not starting with a digit). Throws std::invalid_argument with a message otherwise.
void check_assignment(const std::string &assignment);

// Gives the ranks of every job of `launch` the variables `assignments` (NAME=VALUE each) through the family's
// words, placed right after the launcher's name (or at the start of each rank block), and taking the place of
// the same variable's words already there (the default words' UCX_TLS, say). What the family's words cannot carry
// (any variable of a family without such words; a value with a comma in srun's list) is returned, for the
// launcher's own environment (ProcessRequest::environment), which the ranks inherit.
std::vector<std::string> add_environment(LaunchWords &launch, LauncherFamily family,
                                         const std::vector<std::string> &assignments);

// Words every job of the family gets: Open MPI runs as root only when told it may.
std::vector<std::string> launcher_preflags(LauncherFamily family, bool as_root);

// The launcher the project was built with (baked in at configure time).
std::string built_in_launcher();

// The default words for the built-in launcher: two ranks on this host, each bound to a core of its own where the
// family allows it. `cores` are the CPUs the ranks go to (the first two are used); `as_root` adds the family's root
// flag. With `shared_memory_only` (the default unless UCX_TLS or HWLOC_COMPONENTS is set already) Hydra's ranks
// skip what a one-host job never uses: UCX opens only its shared-memory transports and hwloc leaves out the PCI
// and I/O devices, which shortens every launch (docs/figures.md has by how much).
LaunchWords default_launch_words(const std::string &program, LauncherFamily family, const std::vector<int> &cores,
                                 bool as_root,
                                 bool shared_memory_only = std::getenv("UCX_TLS") == nullptr &&
                                                           std::getenv("HWLOC_COMPONENTS") == nullptr);

}  // namespace sweep
