// Which launcher family a --version text names, and the words each family is given by default.
#include "launch/launcher_family.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

struct IdentityCase {
    std::string text;
    sweep::LauncherFamily family;
    std::string version_line;
};

void PrintTo(const IdentityCase &c, std::ostream *os)
{
    *os << c.version_line;
}

class IdentifyTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(IdentifyTest, FamilyAndVersionLine)
{
    const sweep::LauncherIdentity identity = sweep::identify_from_text(GetParam().text);
    EXPECT_EQ(identity.family, GetParam().family);
    EXPECT_EQ(identity.version_line, GetParam().version_line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdentifyTest,
    testing::Values(
        IdentityCase{"HYDRA build details:\n    Version:                                 4.0.2\n    Release Date: x\n",
                     sweep::LauncherFamily::hydra, "HYDRA 4.0.2"},
        IdentityCase{"mpiexec.openmpi (OpenRTE) 4.1.4\n\nReport bugs to http://www.open-mpi.org/community/help/\n",
                     sweep::LauncherFamily::open_mpi, "mpiexec.openmpi (OpenRTE) 4.1.4"},
        IdentityCase{"mpirun (Open MPI) 5.0.3\n", sweep::LauncherFamily::open_mpi, "mpirun (Open MPI) 5.0.3"},
        IdentityCase{"slurm 23.02.6\n", sweep::LauncherFamily::slurm, "slurm 23.02.6"},
        IdentityCase{"\nstand-in launcher 1.0\n", sweep::LauncherFamily::unknown, "stand-in launcher 1.0"},
        IdentityCase{"", sweep::LauncherFamily::unknown, ""}),
    [](const auto &info) { return fmt::format("case{}", info.index); });

struct WordsCase {
    sweep::LauncherFamily family;
    std::vector<int> cores;
    bool as_root;
    bool shared_memory_only;
    std::vector<std::string> command;  // for "latency 1000 8 10"
};

void PrintTo(const WordsCase &c, std::ostream *os)
{
    *os << sweep::to_string(c.family);
}

class DefaultWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(DefaultWordsTest, Command)
{
    const WordsCase c = GetParam();
    const sweep::LaunchWords words =
        sweep::default_launch_words("mpiexec", c.family, c.cores, c.as_root, c.shared_memory_only);
    EXPECT_EQ(words.command("latency", {"1000", "8", "10"}), c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultWordsTest,
    testing::Values(
        // Hydra: one block per rank, each pinned by taskset to one of the first two usable cores; UCX told to open
        // its shared-memory transports only, hwloc to leave out the I/O devices.
        WordsCase{sweep::LauncherFamily::hydra,
                  {3, 5, 7},
                  false,
                  true,
                  {"mpiexec", "-genv",   "UCX_TLS", "self,sm", "-genv", "HWLOC_COMPONENTS", "-pci,-linuxio",
                   "-n",      "1",       "taskset", "-c",      "3",     "latency",          "1000",
                   "8",       "10",      ":",       "-n",      "1",     "taskset",          "-c",
                   "5",       "latency", "1000",    "8",       "10"}},
        // UCX_TLS or HWLOC_COMPONENTS set by the user: left alone. One core only: nothing to bind to.
        WordsCase{
            sweep::LauncherFamily::hydra, {0}, false, false, {"mpiexec", "-n", "2", "latency", "1000", "8", "10"}},
        // Open MPI: its own binding off, taskset per rank; as root it must be allowed to run.
        WordsCase{sweep::LauncherFamily::open_mpi, {2, 4}, false, true, {"mpiexec", "--bind-to", "none",    "-n",
                                                                         "1",       "taskset",   "-c",      "2",
                                                                         "latency", "1000",      "8",       "10",
                                                                         ":",       "-n",        "1",       "taskset",
                                                                         "-c",      "4",         "latency", "1000",
                                                                         "8",       "10"}},
        WordsCase{sweep::LauncherFamily::open_mpi,
                  {0},
                  true,
                  true,
                  {"mpiexec", "--allow-run-as-root", "-n", "2", "latency", "1000", "8", "10"}},
        WordsCase{sweep::LauncherFamily::slurm,
                  {0, 1},
                  true,
                  true,
                  {"mpiexec", "-n", "2", "--cpu-bind=cores", "latency", "1000", "8", "10"}},
        WordsCase{
            sweep::LauncherFamily::unknown, {0, 1}, true, true, {"mpiexec", "-n", "2", "latency", "1000", "8", "10"}}),
    [](const auto &info) { return fmt::format("case{}", info.index); });

}  // namespace

namespace {

// Variables for the ranks: in the family's own words, taking the place of the same variable's default words, or
// handed back for the launcher's own environment.
struct EnvironmentCase {
    sweep::LauncherFamily family;
    std::vector<std::string> assignments;
    std::vector<std::string> command;  // for "latency 1000 8 10" on cores 3 and 5, shared memory only
    std::vector<std::string> through_launcher;
};

void PrintTo(const EnvironmentCase &c, std::ostream *os)
{
    *os << sweep::to_string(c.family);
}

class EnvironmentWordsTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentWordsTest, Command)
{
    const EnvironmentCase c = GetParam();
    sweep::LaunchWords words = sweep::default_launch_words("mpiexec", c.family, {3, 5}, false, true);
    EXPECT_EQ(sweep::add_environment(words, c.family, c.assignments), c.through_launcher);
    EXPECT_EQ(words.command("latency", {"1000", "8", "10"}), c.command);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentWordsTest,
    testing::Values(
        // Hydra: -genv, global; the user's UCX_TLS replaces the default one.
        EnvironmentCase{sweep::LauncherFamily::hydra,
                        {"UCX_TLS=tcp", "LD_PRELOAD=/l/x.so"},
                        {"mpiexec",
                         "-genv",
                         "UCX_TLS",
                         "tcp",
                         "-genv",
                         "LD_PRELOAD",
                         "/l/x.so",
                         "-genv",
                         "HWLOC_COMPONENTS",
                         "-pci,-linuxio",
                         "-n",
                         "1",
                         "taskset",
                         "-c",
                         "3",
                         "latency",
                         "1000",
                         "8",
                         "10",
                         ":",
                         "-n",
                         "1",
                         "taskset",
                         "-c",
                         "5",
                         "latency",
                         "1000",
                         "8",
                         "10"},
                        {}},
        // Open MPI: -x reaches only the block it is in, so each rank block gets it.
        EnvironmentCase{sweep::LauncherFamily::open_mpi,
                        {"A=1"},
                        {"mpiexec", "--bind-to", "none", "-x", "A=1",     "-n",   "1",  "taskset", "-c",
                         "3",       "latency",   "1000", "8",  "10",      ":",    "-x", "A=1",     "-n",
                         "1",       "taskset",   "-c",   "5",  "latency", "1000", "8",  "10"},
                        {}},
        // srun: one list; a value with a comma would split it, and goes through srun's own environment.
        EnvironmentCase{
            sweep::LauncherFamily::slurm,
            {"A=1", "UCX_TLS=self,sm", "B=2"},
            {"mpiexec", "--export=ALL,A=1,B=2", "-n", "2", "--cpu-bind=cores", "latency", "1000", "8", "10"},
            {"UCX_TLS=self,sm"}},
        // Any other launcher: its own environment carries them all.
        EnvironmentCase{
            sweep::LauncherFamily::unknown, {"A=1"}, {"mpiexec", "-n", "2", "latency", "1000", "8", "10"}, {"A=1"}}),
    [](const auto &info) { return fmt::format("case{}", info.index); });

// Every family that places ranks is named in the message of a launcher that cannot, and only those: a new row
// with placement words shows up there by itself.
TEST(PlacingFamilies, NamesEachFamilyWithPlacementWords)
{
    EXPECT_EQ(sweep::placing_families(), "MPICH's Hydra, Open MPI or Slurm's srun");
    EXPECT_TRUE(sweep::family_rules(sweep::LauncherFamily::unknown).on_cores.empty());
}

// A series' default label comes from the row; the fallback has none, and `run` uses the launcher's name.
TEST(FamilyLibrary, EachKnownFamilyNamesItsLibrary)
{
    EXPECT_EQ(sweep::family_rules(sweep::LauncherFamily::hydra).library, "MPICH");
    EXPECT_EQ(sweep::family_rules(sweep::LauncherFamily::open_mpi).library, "Open MPI");
    EXPECT_EQ(sweep::family_rules(sweep::LauncherFamily::slurm).library, "srun");
    EXPECT_EQ(sweep::family_rules(sweep::LauncherFamily::unknown).library, "");
}

}  // namespace
