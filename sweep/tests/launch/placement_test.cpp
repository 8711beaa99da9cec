// Placement words for each launcher family, and the reading of the probe's labelled lines, from tables of cases
// that match the README's "latency-sweep matrix" section.
#include <gtest/gtest.h>

#include "launch/launcher_family.hpp"
#include "launch/placement.hpp"

namespace sweep {
namespace {

// Checks the launcher code's returned words, rankfile text and messages against literal values,
// table by table. Version text goes through identify_from_text to a family and from there into
// place_pair; a family and a root flag go into launcher_preflags; probe text goes through
// read_landings into misplacement. The rows share no state, so they can run in any order. A row's
// name becomes the end of its test's name, so it must be unique in its table and hold nothing but
// letters, digits and underscores.
struct WordsCase {
    std::string name;
    std::string version_output;  // what the launcher says to --version
    NodeKind kind;
    // Where rank 0 and rank 1 are to run, in that order: core numbers or host names, depending on
    // kind. Cores are strings too, so one pair of fields serves both kinds.
    std::string a, b;
    std::vector<std::string> words;
    // The rankfile's whole text, final newline included; empty for a placement that the words
    // alone express.
    std::string rankfile;
};

class PlacementWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(PlacementWords, FollowTheFamilyLearnedFromTheVersionOutput)
{
    const WordsCase &c = GetParam();
    // The family is worked out from the version text instead of being written in the row, so a
    // launcher that is no longer recognised fails here as well.
    const LauncherFamily family = identify_from_text(c.version_output).family;
    const std::optional<Placement> placement = place_pair(family, c.kind, c.a, c.b, "/tmp/rf");
    // An ASSERT, because the lines below dereference the optional, which is undefined when it is
    // empty. The version text is printed since it decides the family.
    ASSERT_TRUE(placement.has_value()) << c.version_output;
    EXPECT_EQ(placement->words, c.words);
    EXPECT_EQ(placement->rankfile, c.rankfile);
}

// Both Hydra rows share this text. Here the name and the version number stand on different lines,
// while the other families' rows give both on the first line.
const std::string hydra_version = "HYDRA build details:\n    Version:                                 4.0.2\n"
                                  "    Release Date:                            Thu Apr  7 12:34:45 CDT 2022\n";

// Order matters in the core rows: asked for 7 then 3, Open MPI's rankfile gives rank 0 slot 7 and
// rank 1 slot 3, and sorting the cores would swap the ranks. The host rows also limit each node to
// one rank (-ppn 1, node1:1, --ntasks-per-node=1); a list of two hosts alone would not rule out
// both ranks on the first.
INSTANTIATE_TEST_SUITE_P(
    Families, PlacementWords,
    ::testing::Values(
        WordsCase{"HydraCores", hydra_version, NodeKind::core, "3", "7", {"-n", "2", "-bind-to", "user:3,7"}, ""},
        WordsCase{"HydraHosts",
                  hydra_version,
                  NodeKind::host,
                  "node1",
                  "node2",
                  {"-n", "2", "-ppn", "1", "-hosts", "node1,node2"},
                  ""},
        WordsCase{"OpenMpiCoresInTheOrderAsked",
                  "mpiexec.openmpi (OpenRTE) 4.1.4\n",
                  NodeKind::core,
                  "7",
                  "3",
                  {"-n", "2", "--mca", "rmaps_rank_file_physical", "1", "--rankfile", "/tmp/rf"},
                  "rank 0=localhost slot=7\nrank 1=localhost slot=3\n"},
        WordsCase{"OpenMpiHosts",
                  "mpirun (Open MPI) 4.1.4\n\nReport bugs to http://www.open-mpi.org/community/help/\n",
                  NodeKind::host,
                  "node1",
                  "node2",
                  {"-n", "2", "--host", "node1:1,node2:1", "--map-by", "node"},
                  ""},
        WordsCase{"SlurmCores",
                  "slurm 23.02.6\n",
                  NodeKind::core,
                  "0",
                  "12",
                  {"-N", "1", "-n", "2", "--cpu-bind=map_cpu:0,12"},
                  ""},
        WordsCase{"DebianSlurmHosts",
                  "slurm-wlm 22.05.8\n",
                  NodeKind::host,
                  "n01",
                  "n17",
                  {"-N", "2", "-n", "2", "--ntasks-per-node=1", "--nodelist=n01,n17"},
                  ""}),
    [](const auto &info) { return info.param.name; });

// A plain TEST can use this suite name beside the fixture class because the table's tests are
// registered as Families/PlacementWords. The text is real --version output of a program that is no
// launcher, and both kinds must give an empty optional, not a placement with no words.
TEST(PlacementWords, NoneForALauncherOfNoKnownFamily)
{
    const LauncherFamily family = identify_from_text("echo (GNU coreutils) 9.1\n").family;
    EXPECT_FALSE(place_pair(family, NodeKind::core, "0", "1", "/tmp/rf").has_value());
    EXPECT_FALSE(place_pair(family, NodeKind::host, "a", "b", "/tmp/rf").has_value());
}

// The flags are compared as a whole list, so an extra flag fails a row just as a missing one does.
struct RootCase {
    std::string name;
    LauncherFamily family;
    bool as_root;
    std::vector<std::string> preflags;
};

class RootFlag : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootFlag, OnlyOpenMpiAndOnlyAsRoot)
{
    EXPECT_EQ(launcher_preflags(GetParam().family, GetParam().as_root), GetParam().preflags);
}

// The two Open MPI rows differ in as_root alone, which ties the flag to root; the Hydra and Slurm
// rows are both root, which ties it to the family.
INSTANTIATE_TEST_SUITE_P(
    Families, RootFlag,
    ::testing::Values(RootCase{"OpenMpiAsRoot", LauncherFamily::open_mpi, true, {"--allow-run-as-root"}},
                      RootCase{"OpenMpiAsUser", LauncherFamily::open_mpi, false, {}},
                      RootCase{"HydraAsRoot", LauncherFamily::hydra, true, {}},
                      RootCase{"SlurmAsRoot", LauncherFamily::slurm, true, {}}),
    [](const auto &info) { return info.param.name; });

struct LandingCase {
    std::string name;
    LauncherFamily family;
    std::string probe_output;  // latency-where's lines as the launcher labels them
    NodeKind kind;
    std::string a, b;
    std::string misplacement;  // empty: landed as asked
};

class Landings : public ::testing::TestWithParam<LandingCase> {};

// The family is passed to read_landings because each launcher labels a rank's lines in its own
// way: "[0] ", "[1,0]<stdout>:" or "0: ". The check then compares rank 0 with a and rank 1 with b.
TEST_P(Landings, SayWhereTheRanksRanWhenNotWhereAsked)
{
    const LandingCase &c = GetParam();
    EXPECT_EQ(misplacement(c.kind, read_landings(c.family, c.probe_output), c.a, c.b), c.misplacement);
}

// After the label come tab-separated fields: host, allowed cores and, in one row, the host's
// addresses. The rank is taken from the label, not from the line's position, so HydraAsAsked
// passes with rank 1 printed first. A core counts as met when it is the sole one allowed: "0-14"
// is reported as a range, not as a landing. Host names match without regard to case or domain, as
// Node1.cluster.example does for node1, and a host asked for by address matches through the third
// field although its name differs.
INSTANTIATE_TEST_SUITE_P(
    Probes, Landings,
    ::testing::Values(
        LandingCase{"HydraAsAsked", LauncherFamily::hydra, "[1] vm\t7\n[0] vm\t3\n", NodeKind::core, "3", "7", ""},
        LandingCase{"HydraLeftOneRankUnbound", LauncherFamily::hydra, "[0] vm\t3\n[1] vm\t0-14\n", NodeKind::core, "3",
                    "30", "rank 1 ran on cores 0-14, not on core 30 alone"},
        LandingCase{"OpenMpiSwapped", LauncherFamily::open_mpi, "[1,0]<stdout>:vm\t7\n[1,1]<stdout>:vm\t3\n",
                    NodeKind::core, "3", "7",
                    "rank 0 ran on core 7, not on core 3 alone; rank 1 ran on core 3, not on core 7 alone"},
        LandingCase{"SlurmHostsWithDomainAndCase", LauncherFamily::slurm,
                    "0: Node1.cluster.example\t0-63\n1: node2\t0-63\n", NodeKind::host, "node1", "node2", ""},
        LandingCase{"SlurmHostsInItsOwnOrder", LauncherFamily::slurm, "0: n01\t0\n1: n17\t0\n", NodeKind::host, "n17",
                    "n01", "rank 0 ran on host n01, not on n17; rank 1 ran on host n17, not on n01"},
        LandingCase{"HostsByAddress", LauncherFamily::open_mpi,
                    "[1,1]<stdout>:latency-t-b\t0-14\t127.0.0.1,10.99.0.2\n"
                    "[1,0]<stdout>:latency-t-a\t0-14\t127.0.0.1,10.99.0.1\n",
                    NodeKind::host, "10.99.0.1", "10.99.0.2", ""},
        LandingCase{"UnlabelledLinesAreNoReport", LauncherFamily::hydra, "vm\t3\nvm\t7\n", NodeKind::core, "3", "7",
                    "rank 0 did not report where it ran; rank 1 did not report where it ran"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
}  // namespace sweep
