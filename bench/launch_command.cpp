// The bench scripts' way to start a job as latency-sweep starts its own: the launcher this build was made with,
// its family's words from launch/launcher_family's table (the binding of each rank, the root flag, the words that
// give the ranks a variable), so that no script names a family's words itself. Prints the command's words, each
// ended by a NUL (`mapfile -d '' -t words < <(...)` reads them back):
//
//   launch_command CORES [NAME=VALUE...] -- PROGRAM [ARGS...]
//       the whole job: PROGRAM's two ranks on this host, rank 0 bound to the first of CORES (A,B) and rank 1 to
//       the second, each rank given every NAME=VALUE
//   launch_command --hosts A,B [NAME=VALUE...]
//       the launcher, its root flag when run as root, the words that put rank 0 on host A and rank 1 on host B,
//       and the variables' words: the program and its arguments follow
//   launch_command [NAME=VALUE...]
//       the launcher and the words that give the ranks the variables, for a latency-sweep verb after its --
//
// A variable the family's words cannot carry goes in front, through env(1), for the ranks to inherit.
#include "launch/launcher_family.hpp"
#include "launch/placement.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<int> two_cores(const std::string &text)
{
    std::vector<int> cores;
    const char *at = text.data();
    const char *const end = text.data() + text.size();
    while (at < end) {
        int core = -1;
        const auto [next, error] = std::from_chars(at, end, core);
        if (error != std::errc() || core < 0) {
            break;
        }
        cores.push_back(core);
        at = next;
        if (at < end && *at == ',') {
            ++at;
        } else {
            break;
        }
    }
    if (at != end || cores.size() != 2) {
        throw std::invalid_argument("'" + text + "' is not two core numbers A,B");
    }
    return cores;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        std::size_t at = 0;
        std::vector<int> cores;
        std::string hosts;
        if (!args.empty() && args[0] == "--hosts") {
            if (args.size() < 2 || std::count(args[1].begin(), args[1].end(), ',') != 1) {
                throw std::invalid_argument("--hosts takes two host names A,B");
            }
            hosts = args[1];
            at = 2;
        }
        const bool whole_job = std::find(args.begin(), args.end(), "--") != args.end();
        if (whole_job && !hosts.empty()) {
            throw std::invalid_argument("--hosts gives the words before a program, not a whole job");
        }
        if (whole_job) {
            if (args.empty() || args[0] == "--") {
                throw std::invalid_argument("a whole job needs its two cores first");
            }
            cores = two_cores(args[at++]);
        }
        std::vector<std::string> assignments;
        for (; at < args.size() && args[at] != "--"; ++at) {
            sweep::check_assignment(args[at]);
            assignments.push_back(args[at]);
        }
        const std::vector<std::string> program(
            args.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, args.size())), args.end());
        if (whole_job && program.empty()) {
            throw std::invalid_argument("no program after --");
        }
        const std::string launcher = sweep::built_in_launcher();
        const sweep::LauncherIdentity identity = sweep::identify_launcher(launcher);
        if (!identity.problem.empty()) {
            throw std::runtime_error(identity.problem);
        }
        sweep::LaunchWords launch;
        if (whole_job) {
            launch = sweep::default_launch_words(launcher, identity.family, cores, ::geteuid() == 0);
        } else {
            launch.words = {launcher};
        }
        if (!hosts.empty()) {
            const std::size_t comma = hosts.find(',');
            const std::optional<sweep::Placement> placement = sweep::place_pair(
                identity.family, sweep::NodeKind::host, hosts.substr(0, comma), hosts.substr(comma + 1), "");
            if (!placement) {
                throw std::runtime_error("the launcher " + launcher + " cannot place ranks on hosts");
            }
            const std::vector<std::string> root = sweep::launcher_preflags(identity.family, ::geteuid() == 0);
            launch.words.insert(launch.words.end(), root.begin(), root.end());
            launch.words.insert(launch.words.end(), placement->words.begin(), placement->words.end());
        }
        const std::vector<std::string> inherited = sweep::add_environment(launch, identity.family, assignments);
        std::vector<std::string> command;
        if (!inherited.empty()) {
            command.push_back("env");
            command.insert(command.end(), inherited.begin(), inherited.end());
        }
        const std::vector<std::string> job =
            whole_job ? launch.command(program.front(), {program.begin() + 1, program.end()}) : launch.all_words();
        command.insert(command.end(), job.begin(), job.end());
        for (const std::string &word : command) {
            std::cout << word << '\0';
        }
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const std::exception &error) {
        std::cerr << "launch_command: " << error.what() << '\n';
        return 2;
    }
}
