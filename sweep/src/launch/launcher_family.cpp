/*
 * Turns one table of per-family rules into launcher command lines. identify_launcher runs the
 * launcher for its version text, identify_from_text matches that text against the rows, and the
 * family found selects the row the other functions read. default_launch_words builds a
 * LaunchWords, add_environment edits it in place, and LaunchWords::command joins it with the
 * program and its arguments, so variables must be added before the command is taken. The table is
 * built on first use and does not change afterwards.
 */
#include "launch/launcher_family.hpp"

#include "process/process.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace sweep {
namespace {

std::string built_numproc_flag()
{
    // An empty flag from the build becomes "-n", so the fallback row does not put an empty word on
    // the command line.
    const std::string flag = LATENCY_SWEEP_NUMPROC_FLAG;
    return flag.empty() ? "-n" : flag;
}

// Hydra's own -bind-to loads the machine's topology in its proxy at every launch, a good part of the launch time
// (docs/figures.md); taskset gives each rank its core for nothing. Open MPI's own binding takes the first cores of the
// machine whatever it is asked; it is turned off, and taskset places each rank on the core given. Host placements leave
// binding to the launcher's own default and words: test hosts that share one machine's cores must not bind each host's
// first rank to the same core. Open MPI 4 binds each rank to its own named core only through a rankfile: --cpu-set
// leaves both ranks on both cores, and --cpu-list with --bind-to cpu-list:ordered hands the cores out lowest first,
// whatever the order asked. Slurm sorts a node list its own way, so a host pair lands as asked when given in Slurm's
// order.
std::array<FamilyRules, 4> make_table()
{
    // Fields not set here keep their defaults, and readers take an empty one as "the family has
    // none": without a root_flag no word is added, and without environment_words the variables go
    // back to the caller.
    FamilyRules hydra;
    hydra.family = LauncherFamily::hydra;
    hydra.name = "hydra";
    hydra.title = "MPICH's Hydra";
    hydra.library = "MPICH";
    hydra.version_marks = {"HYDRA"};
    hydra.version_field = "Version:";
    hydra.process_count_flag = "-n";
    hydra.taskset_per_rank = true;
    // Each group has the three-word shape of environment_words below, which lets remove_setting
    // find the default UCX_TLS and drop it when the caller sets another.
    hydra.shared_memory_words = {"-genv", "UCX_TLS", "self,sm", "-genv", "HWLOC_COMPONENTS", "-pci,-linuxio"};
    hydra.on_cores = {"-n", "2", "-bind-to", "user:{a},{b}"};
    hydra.on_hosts = {"-n", "2", "-ppn", "1", "-hosts", "{a},{b}"};
    hydra.job_on_cores = {"-n", "{n}", "-bind-to", "user:{list}"};
    hydra.job_on_hosts = {"-n", "{n}", "-ppn", "1", "-hosts", "{list}"};
    hydra.input_to_first_rank = true;
    hydra.rank_label = "-prepend-rank";
    hydra.labelled_line = R"(\[(\d+)\] (.*))";
    hydra.environment_words = {"-genv", "{name}", "{value}"};

    FamilyRules open_mpi;
    open_mpi.family = LauncherFamily::open_mpi;
    open_mpi.name = "open-mpi";
    open_mpi.title = "Open MPI";
    open_mpi.library = "Open MPI";
    open_mpi.version_marks = {"Open MPI", "OpenRTE", "Open RTE"};
    open_mpi.process_count_flag = "-n";
    open_mpi.root_flag = "--allow-run-as-root";
    open_mpi.taskset_per_rank = true;
    open_mpi.unbind_words = {"--bind-to", "none"};
    open_mpi.on_cores = {"-n", "2", "--mca", "rmaps_rank_file_physical", "1", "--rankfile", "{rankfile}"};
    open_mpi.rankfile = "rank 0=localhost slot={a}\nrank 1=localhost slot={b}\n";
    open_mpi.on_hosts = {"-n", "2", "--host", "{a}:1,{b}:1", "--map-by", "node"};
    open_mpi.job_on_cores = {"-n", "{n}", "--mca", "rmaps_rank_file_physical", "1", "--rankfile", "{rankfile}"};
    open_mpi.job_rankfile_line = "rank {i}=localhost slot={node}\n";
    open_mpi.job_on_hosts = {"-n", "{n}", "--host", "{list}", "--map-by", "node"};
    open_mpi.job_host_item = "{node}:1";
    open_mpi.input_to_first_rank = true;
    open_mpi.rank_label = "--tag-output";
    // The first number in the brackets is skipped and the second is the rank: "[1,0]<stdout>: 8
    // 1.2" gives rank 0 and the line "8 1.2".
    open_mpi.labelled_line = R"(\[\d+,(\d+)\]<stdout>: ?(.*))";
    // -x before the first ":" reaches the first block's ranks only.
    open_mpi.environment_words = {"-x", "{name}={value}"};
    open_mpi.environment_per_block = true;

    FamilyRules slurm;
    slurm.family = LauncherFamily::slurm;
    slurm.name = "slurm";
    slurm.title = "Slurm's srun";
    slurm.library = "srun";
    slurm.version_marks = {"slurm"};
    slurm.mark_starts_line = true;
    slurm.process_count_flag = "-n";
    slurm.two_rank_words = {"-n", "2", "--cpu-bind=cores"};
    slurm.on_cores = {"-N", "1", "-n", "2", "--cpu-bind=map_cpu:{a},{b}"};
    slurm.on_hosts = {"-N", "2", "-n", "2", "--ntasks-per-node=1", "--nodelist={a},{b}"};
    slurm.job_on_cores = {"-N", "1", "-n", "{n}", "--cpu-bind=map_cpu:{list}"};
    slurm.job_on_hosts = {"-N", "{n}", "-n", "{n}", "--ntasks-per-node=1", "--nodelist={list}"};
    slurm.rank_label = "--label";
    slurm.labelled_line = R"( *(\d+): (.*))";
    // ALL keeps the rest of srun's environment; srun splits the list at commas.
    slurm.environment_words = {"--export=ALL,{list}"};
    slurm.environment_joined = true;

    // Any other launcher: the build's process-count flag, and no placement.
    FamilyRules unknown;
    unknown.family = LauncherFamily::unknown;
    unknown.name = "unknown";
    unknown.process_count_flag = built_numproc_flag();
    unknown.two_rank_words = {built_numproc_flag(), "2"};
    // The fallback row must stay last, because family_rules returns the table's back when nothing
    // matches. It has no version marks, so no line of version text can select it.
    return {hydra, open_mpi, slurm, unknown};
}

const std::array<FamilyRules, 4> &table()
{
    // Built once and kept until the program ends, so the references family_rules hands out stay
    // valid.
    static const std::array<FamilyRules, 4> rows = make_table();
    return rows;
}

bool names_family(const FamilyRules &rules, const std::string &line)
{
    for (const std::string &mark : rules.version_marks) {
        // rfind with position 0 tests whether the line starts with the mark. For srun this
        // matters: "slurm 1.0" names the family, while a line of another launcher that mentions
        // slurm further along does not.
        if (rules.mark_starts_line ? line.rfind(mark, 0) == 0 : line.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

const FamilyRules &family_rules(LauncherFamily family)
{
    for (const FamilyRules &rules : table()) {
        if (rules.family == family) {
            return rules;
        }
    }
    return table().back();
}

std::string placing_families()
{
    std::vector<std::string> titles;
    for (const FamilyRules &rules : table()) {
        // Either kind of placement is enough to be listed; the fallback row has neither, so its
        // empty title stays out of the message.
        if (!rules.on_cores.empty() || !rules.on_hosts.empty()) {
            titles.push_back(rules.title);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The first title is tested before the last, so a single title gets no separator. Three
        // give "", ", " and " or " in turn: "A, B or C".
        text += (i == 0 ? "" : i + 1 == titles.size() ? " or " : ", ") + titles[i];
    }
    return text;
}

std::string to_string(LauncherFamily family)
{
    return family_rules(family).name;
}

LauncherIdentity identify_from_text(const std::string &version_text)
{
    LauncherIdentity identity;
    std::istringstream lines(version_text);
    std::string line;
    std::string first;
    std::string field_version;
    for (; std::getline(lines, line);) {
        // Blank lines are skipped and leading blanks dropped before any test, so an indented line
        // can still match a mark or field that has to start it, and the first line kept is one
        // with text.
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            continue;
        }
        line = line.substr(start);
        if (first.empty()) {
            first = line;
        }
        for (const FamilyRules &rules : table()) {
            if (names_family(rules, line)) {
                identity.family = rules.family;
                // This leaves the table loop only. Within a line the earlier row wins, but a later
                // line with a mark replaces the family found before it.
                break;
            }
        }
        // The field is collected whatever the family is so far, since the family is settled only
        // after the last line. The first such line is kept.
        const std::string &field = family_rules(LauncherFamily::hydra).version_field;
        if (field_version.empty() && line.rfind(field, 0) == 0) {
            field_version = line.substr(line.find_first_not_of(" \t", field.size()));
        }
    }
    // Hydra's first line says only "HYDRA build details:"; its version is a field further down.
    if (identity.family == LauncherFamily::hydra && !field_version.empty()) {
        identity.version_line = "HYDRA " + field_version;
    } else {
        identity.version_line = first;
    }
    return identity;
}

LauncherIdentity identify_launcher(const std::string &program)
{
    LauncherIdentity identity;
    if (find_program(program).empty()) {
        identity.found = false;
        // A name without a slash was searched for on PATH; one with a slash is a path, where a
        // missing file and one that cannot be started get different messages. In each case found
        // is false.
        const std::string why = not_runnable(program);
        identity.problem =
            program.find('/') == std::string::npos ? fmt::format("the launcher '{}' was not found on PATH", program)
            : why == "does not exist"              ? fmt::format("the launcher '{}' was not found", program)
                                      : fmt::format("the launcher '{}' cannot be started: it {}", program, why);
        return identity;
    }
    ProcessRequest request;
    request.argv = {program, "--version"};
    request.timeout = version_limit;
    request.stdout_edge = request.stderr_edge = job_output_edge;
    request.flood_limit = job_flood_limit;
    const ProcessResult result = run_process(request);
    // The endings listed return early with the problem set, the family unknown and no version
    // line. Any other ending goes on to the text, so what the launcher printed still counts.
    switch (result.ending) {
    case ProcessEnding::not_started:
        identity.problem = result.why();
        return identity;
    case ProcessEnding::interrupted:
        identity.interrupted = true;
        identity.problem = fmt::format("interrupted while '{}' ran", result.command);
        return identity;
    case ProcessEnding::timed_out:
        identity.problem = fmt::format("'{}' did not end within {} s; it was stopped", result.command,
                                       std::chrono::seconds(version_limit).count());
        return identity;
    case ProcessEnding::flooded:
        identity.problem = fmt::format("'{}': {}", result.command, result.why());
        return identity;
    default:
        break;
    }
    // Both streams are read, so it does not matter where the launcher prints its version. The
    // newline keeps the last line of one from running into the first line of the other.
    identity = identify_from_text(result.stdout_text + "\n" + result.stderr_text);
    return identity;
}

std::vector<std::string> LaunchWords::all_words() const
{
    std::vector<std::string> all = words;
    for (const auto &rank : ranks) {
        all.insert(all.end(), rank.begin(), rank.end());
    }
    return all;
}

std::vector<std::string> LaunchWords::command(const std::string &program, const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = words;
    if (ranks.empty()) {
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The program and its arguments are repeated in each block, because ":" begins a separate
    // command description. The separator goes before each block but the first, so none is left at
    // the end.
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

void check_assignment(const std::string &assignment)
{
    const std::size_t equals = assignment.find('=');
    // The split is at the first "=", so a value may hold more of them and may be empty: "A=b=c"
    // and "A=" pass, "=x", "1A=x" and "A-B=x" do not. Without any "=" the whole text lands in
    // name, and the npos test below rejects it.
    const std::string name = assignment.substr(0, equals);
    // The cast is needed because isalnum and isdigit are undefined for negative char values, which
    // bytes beyond ASCII can be.
    const auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    if (equals == std::string::npos || name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) ||
        !std::all_of(name.begin(), name.end(), name_char)) {
        throw std::invalid_argument(fmt::format(
            "'{}' is not NAME=VALUE with NAME made of letters, digits and _ (e.g. UCX_TLS=tcp)", assignment));
    }
}

namespace {

std::string replaced(std::string word, const std::string &mark, const std::string &text)
{
    // The search resumes behind the inserted text, so a text that itself contains the mark is not
    // expanded again and the loop ends.
    for (std::size_t at = word.find(mark); at != std::string::npos; at = word.find(mark, at + text.size())) {
        word.replace(at, mark.size(), text);
    }
    return word;
}

// Removes the words that set `name` in the family's per-variable form (e.g. "-genv NAME VALUE").
void remove_setting(std::vector<std::string> &words, const std::vector<std::string> &form, const std::string &name)
{
    if (form.empty()) {
        return;
    }
    // After an erase the index stays put, because the next word has moved into its place. The
    // bound guarantees a whole group is left to compare.
    for (std::size_t i = 0; i + form.size() <= words.size();) {
        bool match = words[i] == form[0];
        for (std::size_t k = 1; match && k < form.size(); ++k) {
            // Only the text before {value} has to match. For "-genv {name} {value}" the name is
            // compared whole and the last word may be anything; for "-x {name}={value}" with
            // UCX_TLS the prefix is "UCX_TLS=", so "UCX_TLS=tcp" matches and "UCX_TLS_X=1" does
            // not.
            const std::string pattern = replaced(form[k], "{name}", name);
            const std::size_t value = pattern.find("{value}");
            match = value == std::string::npos ? words[i + k] == pattern
                                               : words[i + k].rfind(pattern.substr(0, value), 0) == 0;
        }
        if (match) {
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(i),
                        words.begin() + static_cast<std::ptrdiff_t>(i + form.size()));
        } else {
            ++i;
        }
    }
}

}  // namespace

std::vector<std::string> add_environment(LaunchWords &launch, LauncherFamily family,
                                         const std::vector<std::string> &assignments)
{
    const FamilyRules &rules = family_rules(family);
    // With no words for the job, all assignments go back to the caller, who must put them in the
    // launcher's own environment or the ranks will not get them.
    if (rules.environment_words.empty() || assignments.empty()) {
        return assignments;
    }
    std::vector<std::string> words;
    std::vector<std::string> through_launcher;
    std::string list;
    for (const std::string &assignment : assignments) {
        const std::size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const std::string value = assignment.substr(equals + 1);
        if (rules.environment_joined) {
            // With A=1, B=x,y and C=3 the list becomes "A=1,C=3" and B=x,y is returned, since its
            // comma would split the value.
            if (value.find(',') != std::string::npos) {
                through_launcher.push_back(assignment);
            } else {
                list += (list.empty() ? "" : ",") + assignment;
            }
            continue;
        }
        // Old settings are removed from the common words and from each rank block, so that an
        // earlier value cannot compete with the new one wherever it stands.
        remove_setting(launch.words, rules.environment_words, name);
        for (auto &block : launch.ranks) {
            remove_setting(block, rules.environment_words, name);
        }
        for (const std::string &form : rules.environment_words) {
            // The name is filled in before the value, so a value that happens to contain "{name}"
            // is passed on unchanged.
            words.push_back(replaced(replaced(form, "{name}", name), "{value}", value));
        }
    }
    // When each value had a comma the list is empty, and no export word is added at all.
    if (rules.environment_joined && !list.empty()) {
        for (const std::string &form : rules.environment_words) {
            words.push_back(replaced(form, "{list}", list));
        }
    }
    const auto insert_at = [&](std::vector<std::string> &into, std::size_t at) {
        // The position is capped at the vector's size, so inserting at 1 also works on an empty
        // list of words.
        into.insert(into.begin() + static_cast<std::ptrdiff_t>(std::min(at, into.size())), words.begin(), words.end());
    };
    // In a block the words go to the front, ahead of the taskset command, where the launcher still
    // reads options. Without blocks, or for a family whose option covers the whole job, they
    // follow the launcher's name at index 0.
    if (rules.environment_per_block && !launch.ranks.empty()) {
        for (auto &block : launch.ranks) {
            insert_at(block, 0);
        }
    } else {
        insert_at(launch.words, 1);
    }
    return through_launcher;
}

std::vector<std::string> launcher_preflags(LauncherFamily family, bool as_root)
{
    const FamilyRules &rules = family_rules(family);
    if (as_root && !rules.root_flag.empty()) {
        return {rules.root_flag};
    }
    return {};
}

LaunchWords default_launch_words(const std::string &program, LauncherFamily family, const std::vector<int> &cores,
                                 bool as_root, bool shared_memory_only)
{
    const FamilyRules &rules = family_rules(family);
    LaunchWords launch;
    // The launcher's name has to be the first word: add_environment inserts right behind it.
    launch.words = {program};
    const auto add = [&](const std::vector<std::string> &words) {
        launch.words.insert(launch.words.end(), words.begin(), words.end());
    };
    add(launcher_preflags(family, as_root));
    if (shared_memory_only) {
        add(rules.shared_memory_words);
    }
    // These families start both ranks from one set of words, so `cores` plays no part in the
    // result.
    if (!rules.taskset_per_rank) {
        add(rules.two_rank_words);
        return launch;
    }
    // Two cores are needed to fill the blocks below. With fewer, the job is a plain two-rank one
    // without taskset, and the launcher's own binding is left on.
    if (cores.size() < 2) {
        add({rules.process_count_flag, "2"});
        return launch;
    }
    add(rules.unbind_words);
    // Cores {4, 2} give the blocks "-n 1 taskset -c 4" and "-n 1 taskset -c 2": the order given is
    // kept, so rank 0 runs on CPU 4. LaunchWords::command later puts the ":" between them.
    for (int r = 0; r < 2; ++r) {
        launch.ranks.push_back({rules.process_count_flag, "1", "taskset", "-c", std::to_string(cores[r])});
    }
    return launch;
}

}  // namespace sweep
