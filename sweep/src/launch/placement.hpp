// The launcher words that put rank 0 on one named core or host and rank 1 on another (from the family's row in
// launch/launcher_family.hpp), and the check that a job really landed there, from the ranks' own report of where they
// run (latency-where, each line labelled with its rank by the launcher).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launch/launcher_family.hpp"

namespace sweep {

enum class NodeKind { core, host };

struct Placement {
    std::vector<std::string> words;  // between the launcher's own words and the program
    std::string rankfile;            // text for the rankfile the words name; empty when they name none
};

// The words for one pair, or nothing when the family has no way to place ranks (an unknown launcher).
// `rankfile_path` is where the caller writes Placement::rankfile; placements without a rankfile ignore it.
std::optional<Placement> place_pair(LauncherFamily family, NodeKind kind, const std::string &a, const std::string &b,
                                    const std::string &rankfile_path);

// The family's option that prefixes each output line with the rank that wrote it.
std::string rank_label_option(LauncherFamily family);

// Where a rank reported it runs: the "host<TAB>cores<TAB>addresses" line of latency-where.
struct Landing {
    std::string host;
    std::string cores;                   // as format_core_list writes them: "3", "0-14"
    std::vector<std::string> addresses;  // the host's network addresses
};

// Where the calling process runs: its host name, the cores it may run on, the host's network addresses.
Landing this_landing();

// The probe's lines, labelled with their rank, as landings by rank; other lines are skipped.
std::map<int, Landing> read_landings(LauncherFamily family, const std::string &probe_output);

// Empty when rank 0 ran on `a` alone and rank 1 on `b` alone; otherwise where they ran instead:
// "rank 0 ran on cores 0-14, not on core 3 alone". A host is found by its name (without domain, in any case)
// or by one of its addresses; names are not looked up.
std::string misplacement(NodeKind kind, const std::map<int, Landing> &landings, const std::string &a,
                         const std::string &b);

// The words for one job whose rank i goes to nodes[i] (the one-job engine), or nothing when the family has no way
// to place such a job. `rankfile_path` as for place_pair.
std::optional<Placement> place_job(LauncherFamily family, NodeKind kind, const std::vector<std::string> &nodes,
                                   const std::string &rankfile_path);

// Empty when `landing`, rank `rank`'s, is on `asked` alone (a core, or a host by name or address); otherwise where
// it ran instead, as misplacement says it.
std::string landing_problem(NodeKind kind, int rank, const Landing &landing, const std::string &asked);

// Empty when rank i ran on nodes[i] alone for every i; otherwise every misplaced or silent rank, "; "-joined.
std::string job_misplacement(NodeKind kind, const std::map<int, Landing> &landings,
                             const std::vector<std::string> &nodes);

}  // namespace sweep
