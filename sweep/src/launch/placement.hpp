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

// The probe's lines, labelled with their rank, as landings by rank; other lines are skipped.
std::map<int, Landing> read_landings(LauncherFamily family, const std::string &probe_output);

// Empty when rank 0 ran on `a` alone and rank 1 on `b` alone; otherwise where they ran instead:
// "rank 0 ran on cores 0-14, not on core 3 alone". A host is found by its name (without domain, in any case)
// or by one of its addresses; names are not looked up.
std::string misplacement(NodeKind kind, const std::map<int, Landing> &landings, const std::string &a,
                         const std::string &b);

}  // namespace sweep
