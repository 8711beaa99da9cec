#include "launch/placement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <sstream>
#include <string_view>

namespace sweep {
namespace {

// {a} and {b} stand for the two cores or hosts, {rankfile} for the rankfile's path.
struct FamilyPlacement {
    LauncherFamily family;
    std::vector<std::string_view> on_cores;
    std::string_view rankfile;
    std::vector<std::string_view> on_hosts;
    std::string_view rank_label;
    std::string_view labelled_line;  // the rank, then the line as the program wrote it
};

// Host placements leave binding to the launcher's own default and words: test hosts that share one machine's
// cores must not bind each host's first rank to the same core.
// Open MPI 4 binds each rank to its own named core only through a rankfile: --cpu-set leaves both ranks on both
// cores, and --cpu-list with --bind-to cpu-list:ordered hands the cores out lowest first, whatever the order
// asked. Slurm sorts a node list its own way, so a host pair lands as asked when given in Slurm's order.
const std::array<FamilyPlacement, 3> placements{{
    {LauncherFamily::hydra,
     {"-n", "2", "-bind-to", "user:{a},{b}"},
     "",
     {"-n", "2", "-ppn", "1", "-hosts", "{a},{b}"},
     "-prepend-rank",
     R"(\[(\d+)\] (.*))"},
    {LauncherFamily::open_mpi,
     {"-n", "2", "--mca", "rmaps_rank_file_physical", "1", "--rankfile", "{rankfile}"},
     "rank 0=localhost slot={a}\nrank 1=localhost slot={b}\n",
     {"-n", "2", "--host", "{a}:1,{b}:1", "--map-by", "node"},
     "--tag-output",
     R"(\[\d+,(\d+)\]<stdout>: ?(.*))"},
    {LauncherFamily::slurm,
     {"-N", "1", "-n", "2", "--cpu-bind=map_cpu:{a},{b}"},
     "",
     {"-N", "2", "-n", "2", "--ntasks-per-node=1", "--nodelist={a},{b}"},
     "--label",
     R"( *(\d+): (.*))"},
}};

const FamilyPlacement *find_placement(LauncherFamily family)
{
    for (const FamilyPlacement &row : placements)
        if (row.family == family) return &row;
    return nullptr;
}

std::string fill(std::string_view pattern, const std::string &a, const std::string &b, const std::string &rankfile)
{
    std::string text(pattern);
    for (const auto &[name, value] :
         {std::pair<std::string_view, const std::string &>{"{a}", a}, {"{b}", b}, {"{rankfile}", rankfile}})
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// Host names compare without their domain and regardless of case: "Node1.cluster" is node1.
std::string short_name(const std::string &host)
{
    std::string name = host.substr(0, host.find('.'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// Whether `asked` is one of the landing host's addresses. Names are not looked up: the check sends nothing over
// the network.
bool is_address_of(const Landing &landing, const std::string &asked)
{
    return std::find(landing.addresses.begin(), landing.addresses.end(), asked) != landing.addresses.end();
}

std::string where_rank_ran(NodeKind kind, const std::map<int, Landing> &landings, int rank, const std::string &asked)
{
    const auto found = landings.find(rank);
    if (found == landings.end()) return fmt::format("rank {} did not report where it ran", rank);
    const Landing &landing = found->second;
    if (kind == NodeKind::core) {
        if (landing.cores == asked) return "";
        const bool several = landing.cores.find_first_of(",-") != std::string::npos;
        return fmt::format("rank {} ran on {} {}, not on core {} alone", rank, several ? "cores" : "core",
                           landing.cores, asked);
    }
    if (short_name(landing.host) == short_name(asked) || is_address_of(landing, asked)) return "";
    return fmt::format("rank {} ran on host {}, not on {}", rank, landing.host, asked);
}

}  // namespace

std::optional<Placement> place_pair(LauncherFamily family, NodeKind kind, const std::string &a, const std::string &b,
                                    const std::string &rankfile_path)
{
    const FamilyPlacement *row = find_placement(family);
    if (row == nullptr) return std::nullopt;
    Placement placement;
    for (std::string_view word : kind == NodeKind::core ? row->on_cores : row->on_hosts)
        placement.words.push_back(fill(word, a, b, rankfile_path));
    if (kind == NodeKind::core) placement.rankfile = fill(row->rankfile, a, b, rankfile_path);
    return placement;
}

std::string rank_label_option(LauncherFamily family)
{
    const FamilyPlacement *row = find_placement(family);
    return row == nullptr ? "" : std::string(row->rank_label);
}

std::map<int, Landing> read_landings(LauncherFamily family, const std::string &probe_output)
{
    std::map<int, Landing> landings;
    const FamilyPlacement *row = find_placement(family);
    if (row == nullptr) return landings;
    const std::regex labelled{std::string(row->labelled_line)};
    std::istringstream lines(probe_output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, labelled)) continue;
        std::istringstream fields(match[2].str());
        Landing landing;
        std::string addresses;
        if (!std::getline(fields, landing.host, '\t') || !std::getline(fields, landing.cores, '\t')) continue;
        std::getline(fields, addresses);
        std::istringstream list(addresses);
        for (std::string address; std::getline(list, address, ',');) landing.addresses.push_back(address);
        landings[std::stoi(match[1])] = landing;
    }
    return landings;
}

std::string misplacement(NodeKind kind, const std::map<int, Landing> &landings, const std::string &a,
                         const std::string &b)
{
    std::string problems;
    for (const auto &[rank, asked] : {std::pair<int, const std::string &>{0, a}, {1, b}}) {
        const std::string problem = where_rank_ran(kind, landings, rank, asked);
        if (problem.empty()) continue;
        if (!problems.empty()) problems += "; ";
        problems += problem;
    }
    return problems;
}

}  // namespace sweep
