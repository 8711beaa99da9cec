// A sweep of a few sizes against the real benchmark under the real launcher: the built-in one with its default
// words, and the same launcher given explicitly after "--" as CMake knows it.
#include "files/csv.hpp"
#include "files/json_file.hpp"
#include "files/sweep_record.hpp"
#include "launch/launcher_family.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using sweep::test::run_tool;

// The launcher as CMake found it: MPIEXEC_EXECUTABLE MPIEXEC_NUMPROC_FLAG 2 MPIEXEC_PREFLAGS (Open MPI as root
// must also be allowed to run).
std::vector<std::string> cmake_launcher_words()
{
    std::vector<std::string> words = {MPIEXEC_EXECUTABLE, MPIEXEC_NUMPROC_FLAG, "2"};
    std::istringstream preflags(MPIEXEC_PREFLAGS);
    for (std::string word; preflags >> word;) {
        words.push_back(word);
    }
    if (sweep::identify_launcher(MPIEXEC_EXECUTABLE).family == sweep::LauncherFamily::open_mpi && ::geteuid() == 0) {
        words.push_back("--allow-run-as-root");
    }
    return words;
}

struct RealCase {
    std::string name;
    bool explicit_words;
};

void PrintTo(const RealCase &c, std::ostream *os)
{
    *os << c.name;
}

class RealSweepTest : public testing::TestWithParam<RealCase> {};

TEST_P(RealSweepTest, MeasuresEverySize)
{
    const sweep::test::ScratchDir dir("real-" + GetParam().name);
    const std::string csv = (dir / "s.csv").string();
    const std::string json = (dir / "s.json").string();
    std::vector<std::string> args = {"run", "--sizes", "0,8,64K", "--repeats", "3", "--window-ms",
                                     "5",   "--csv",   csv,       "--json",    json};
    if (GetParam().explicit_words) {
        args.push_back("--");
        for (const std::string &word : cmake_launcher_words()) {
            args.push_back(word);
        }
    }
    const sweep::test::Finished result = run_tool(args);
    ASSERT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
    const std::vector<sweep::SavedSize> sizes = sweep::read_sweep_csv(csv);
    ASSERT_EQ(sizes.size(), 3u);
    const std::int64_t expected[] = {0, 8, 65536};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i].size, expected[i]);
        EXPECT_EQ(sizes[i].summary.count, 3u);
        EXPECT_GT(sizes[i].summary.min, 0.0);
        EXPECT_LE(sizes[i].summary.min, sizes[i].summary.median);
        EXPECT_LE(sizes[i].summary.median, sizes[i].summary.max);
    }
    // 64 KiB takes longer than 0 B on any transport.
    EXPECT_GT(sizes[2].summary.median, sizes[0].summary.median);

    // The context names the library the ranks loaded, as built, and where they ran.
    const nlohmann::json d = sweep::read_json(json);
    const std::string library = d["mpi_library"];
    EXPECT_NE(library.find(std::string(LATENCY_MPI_LIBRARY) == "openmpi" ? "Open MPI" : "MPICH"), std::string::npos)
        << library << "\n"
        << d.value("mpi_library_note", "");
    EXPECT_NE(library.find("MPI standard"), std::string::npos) << library;
    // Without --label the series is named by the library and, when the tool placed the ranks, their cores.
    const std::string name = std::string(LATENCY_MPI_LIBRARY) == "openmpi" ? "Open MPI" : "MPICH";
    if (!GetParam().explicit_words) {
        ASSERT_EQ(d["rank_cores"].size(), 2u);
        EXPECT_EQ(sizes[0].label, fmt::format("{} on cores {} and {}", name, d["rank_cores"][0].get<int>(),
                                              d["rank_cores"][1].get<int>()));
    } else {
        EXPECT_EQ(sizes[0].label, name);
    }
    EXPECT_GE(d["machine"]["cpus"].get<int>(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, RealSweepTest, testing::Values(RealCase{"built_in", false}, RealCase{"explicit", true}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
