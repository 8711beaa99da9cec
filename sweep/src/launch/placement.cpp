/*
 * Turns a launcher family's word patterns into the words that put ranks on chosen cores or hosts,
 * and compares where ranks say they ran with where they were asked to go. place_pair and place_job
 * fill the patterns from family_rules, while read_landings parses labelled probe output into
 * landings by rank. misplacement, job_misplacement and landing_problem hand their ranks to
 * where_rank_ran, whose empty string means the rank is where it should be. this_landing describes
 * the calling process in the same Landing form.
 */
#include "launch/placement.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include "launch/affinity.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string_view>

namespace sweep {
namespace {

// Replaces {a}, then {b}, then {rankfile}, wherever they occur. The search resumes behind the
// inserted value, so a value that holds its own placeholder cannot make the loop endless. With "3"
// and "7", the pattern "{a},{b}" becomes "3,7".
std::string fill(const std::string &pattern, const std::string &a, const std::string &b, const std::string &rankfile)
{
    std::string text(pattern);
    for (const auto &[name, value] :
         {std::pair<std::string_view, const std::string &>{"{a}", a}, {"{b}", b}, {"{rankfile}", rankfile}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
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

// Empty when the rank is where it was asked to be. A rank absent from `landings` is a problem, not
// a match, so lost probe output cannot pass for a good placement.
std::string where_rank_ran(NodeKind kind, const std::map<int, Landing> &landings, int rank, const std::string &asked)
{
    const auto found = landings.find(rank);
    if (found == landings.end()) {
        return fmt::format("rank {} did not report where it ran", rank);
    }
    const Landing &landing = found->second;
    if (kind == NodeKind::core) {
        // The core lists are compared as text: "0-14" does not match "3", although core 3 is in
        // it, because the rank has to be confined to that one core.
        if (landing.cores == asked) {
            return "";
        }
        // A comma or a dash in the list means more than one core, which picks the plural in the
        // message.
        const bool several = landing.cores.find_first_of(",-") != std::string::npos;
        return fmt::format("rank {} ran on {} {}, not on core {} alone", rank, several ? "cores" : "core",
                           landing.cores, asked);
    }
    if (short_name(landing.host) == short_name(asked) || is_address_of(landing, asked)) {
        return "";
    }
    return fmt::format("rank {} ran on host {}, not on {}", rank, landing.host, asked);
}

}  // namespace

std::optional<Placement> place_pair(LauncherFamily family, NodeKind kind, const std::string &a, const std::string &b,
                                    const std::string &rankfile_path)
{
    const FamilyRules &rules = family_rules(family);
    // An empty on_cores rules the family out for hosts as well as for cores.
    if (rules.on_cores.empty()) {
        return std::nullopt;
    }
    Placement placement;
    for (const std::string &word : kind == NodeKind::core ? rules.on_cores : rules.on_hosts) {
        placement.words.push_back(fill(word, a, b, rankfile_path));
    }
    if (kind == NodeKind::core) {
        placement.rankfile = fill(rules.rankfile, a, b, rankfile_path);
    }
    return placement;
}

Landing this_landing()
{
    Landing landing;
    char host[256] = {};
    // One byte less than the zeroed buffer, so the name stays terminated even when it is cut
    // short.
    gethostname(host, sizeof host - 1);
    landing.host = host;
    landing.cores = format_core_list(usable_cores());
    ifaddrs *interfaces = nullptr;
    // Without the interface list the landing still has its host and cores; the host can then be
    // matched by name only.
    if (getifaddrs(&interfaces) != 0) {
        return landing;
    }
    for (const ifaddrs *i = interfaces; i != nullptr; i = i->ifa_next) {
        // getifaddrs may list an interface that has no address.
        if (i->ifa_addr == nullptr) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        const int family = i->ifa_addr->sa_family;
        // Stays null for families other than IPv4 and IPv6, and such entries are left out below.
        const void *address = nullptr;
        if (family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
        } else if (family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6 *>(i->ifa_addr)->sin6_addr;
        }
        if (address != nullptr && inet_ntop(family, address, text, sizeof text) != nullptr) {
            landing.addresses.emplace_back(text);
        }
    }
    // The list is heap memory owned by this function; the addresses were copied as text, so
    // nothing points into it any more.
    freeifaddrs(interfaces);
    return landing;
}

std::optional<Placement> place_job(LauncherFamily family, NodeKind kind, const std::vector<std::string> &nodes,
                                   const std::string &rankfile_path)
{
    const FamilyRules &rules = family_rules(family);
    // Each kind has its own word list here, so a family may place jobs on one kind and not on the
    // other.
    const std::vector<std::string> &words = kind == NodeKind::core ? rules.job_on_cores : rules.job_on_hosts;
    if (words.empty()) {
        return std::nullopt;
    }
    std::string list;
    Placement placement;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::string item = nodes[i];
        if (kind == NodeKind::host) {
            item = rules.job_host_item;
            // 6 is the length of "{node}". The family's pattern must contain it: replace throws
            // std::out_of_range when find returns npos.
            item.replace(item.find("{node}"), 6, nodes[i]);
        }
        list += (i == 0 ? "" : ",") + item;
        // One rankfile line for each rank, {i} being the rank, which is the node's index. Both
        // placeholders must occur in the line, and only the first of each is replaced.
        if (kind == NodeKind::core && !rules.job_rankfile_line.empty()) {
            std::string line = rules.job_rankfile_line;
            for (const auto &[name, value] :
                 {std::pair<std::string, std::string>{"{i}", std::to_string(i)}, {"{node}", nodes[i]}}) {
                line.replace(line.find(name), name.size(), value);
            }
            placement.rankfile += line;
        }
    }
    const std::string count = std::to_string(nodes.size());
    // The words are filled last because {list} and {n} need the whole node list: nodes "4" and "6"
    // on cores give the list "4,6" and the count "2".
    for (std::string word : words) {
        for (const auto &[name, value] : {std::pair<std::string, const std::string &>{"{n}", count},
                                          {"{list}", list},
                                          {"{rankfile}", rankfile_path}}) {
            for (auto at = word.find(name); at != std::string::npos; at = word.find(name, at + value.size())) {
                word.replace(at, name.size(), value);
            }
        }
        placement.words.push_back(word);
    }
    return placement;
}

// Wraps the single landing in a map of one entry, so the comparison and the wording are those of
// the whole-job check.
std::string landing_problem(NodeKind kind, int rank, const Landing &landing, const std::string &asked)
{
    return where_rank_ran(kind, {{rank, landing}}, rank, asked);
}

std::string job_misplacement(NodeKind kind, const std::map<int, Landing> &landings,
                             const std::vector<std::string> &nodes)
{
    std::string problems;
    for (std::size_t rank = 0; rank < nodes.size(); ++rank) {
        const std::string problem = where_rank_ran(kind, landings, static_cast<int>(rank), nodes[rank]);
        if (!problem.empty()) {
            problems += (problems.empty() ? "" : "; ") + problem;
        }
    }
    // The loop above asks only about expected ranks. This one finds the surplus: with two nodes, a
    // report from rank 2 adds "rank 2 reported, in a job of 2 ranks".
    for (const auto &[rank, landing] : landings) {
        if (rank < 0 || static_cast<std::size_t>(rank) >= nodes.size()) {
            problems += fmt::format("{}rank {} reported, in a job of {} ranks", problems.empty() ? "" : "; ", rank,
                                    nodes.size());
        }
    }
    return problems;
}

std::string rank_label_option(LauncherFamily family)
{
    return family_rules(family).rank_label;
}

// The family's pattern must match the whole line, with the rank in group 1 and the probe's own
// text in group 2. When a rank reports twice, its last line wins.
std::map<int, Landing> read_landings(LauncherFamily family, const std::string &probe_output)
{
    std::map<int, Landing> landings;
    const FamilyRules &rules = family_rules(family);
    if (rules.labelled_line.empty()) {
        return landings;
    }
    const std::regex labelled{rules.labelled_line};
    std::istringstream lines(probe_output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, labelled)) {
            continue;
        }
        std::istringstream fields(match[2].str());
        Landing landing;
        std::string addresses;
        // Host and cores are required, and a line lacking either is dropped, so its rank later
        // counts as silent. The addresses after them may be missing, which leaves an empty list.
        if (!std::getline(fields, landing.host, '\t') || !std::getline(fields, landing.cores, '\t')) {
            continue;
        }
        std::getline(fields, addresses);
        std::istringstream list(addresses);
        for (std::string address; std::getline(list, address, ',');) {
            landing.addresses.push_back(address);
        }
        landings[std::stoi(match[1])] = landing;
    }
    return landings;
}

std::string misplacement(NodeKind kind, const std::map<int, Landing> &landings, const std::string &a,
                         const std::string &b)
{
    std::string problems;
    // Looks at ranks 0 and 1 only; landings of higher ranks are ignored here, unlike in
    // job_misplacement.
    for (const auto &[rank, asked] : {std::pair<int, const std::string &>{0, a}, {1, b}}) {
        const std::string problem = where_rank_ran(kind, landings, rank, asked);
        if (problem.empty()) {
            continue;
        }
        if (!problems.empty()) {
            problems += "; ";
        }
        problems += problem;
    }
    return problems;
}

}  // namespace sweep
