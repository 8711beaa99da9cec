// What a job or gnuplot prints is kept as its first and last few kB: a job that floods its output is ended and
// said so, failed runs that each write megabytes to standard error leave a JSON of kilobytes, and a failing
// gnuplot's million lines of standard error become a message of a few kB.
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using sweep::test::stand_in;

TEST(OutputBound, AJobThatFloodsIsEndedAndSaidSo)
{
    const sweep::test::ScratchDir dir("flood");
    const sweep::test::Finished result =
        sweep::test::run_tool({"run", "--sizes", "8", "--repeats", "1", "--loop", "100", "--", stand_in, "flood"}, 60s);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 1) << result.stderr_text.substr(0, 2000);
    EXPECT_NE(result.stderr_text.find("size 8 B: it wrote more than 8 MiB of output; it was stopped"),
              std::string::npos)
        << result.stderr_text.substr(0, 2000);
    EXPECT_NE(result.stderr_text.find("bytes left out ...]"), std::string::npos);
    EXPECT_LT(result.stderr_text.size(), 32u * 1024);

    // With --keep-going the run is in the JSON as a failure of its own kind.
    const std::string json = (dir / "s.json").string();
    const sweep::test::Finished kept = sweep::test::run_tool({"run", "--sizes", "8", "--repeats", "1", "--loop", "100",
                                                              "--keep-going", "--json", json, "--", stand_in, "flood"},
                                                             60s);
    EXPECT_EQ(kept.exit_code, 1) << kept.stderr_text.substr(0, 2000);
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"].size(), 1u);
    const nlohmann::json &run = document["sizes"][0]["runs"][0];
    EXPECT_EQ(run["failure"], "flooded");
    EXPECT_EQ(run["reason"], "it wrote more than 8 MiB of output; it was stopped");
}

// Ten failed runs of 3 MB of standard error each: each run keeps the first and last 4 kB of it.
TEST(OutputBound, LoudFailuresKeepTheJsonSmall)
{
    const sweep::test::ScratchDir dir("loud-failures");
    const std::string json = (dir / "s.json").string();
    const sweep::test::Finished result =
        sweep::test::run_tool({"run", "--sizes", "8", "--repeats", "10", "--loop", "100", "--keep-going", "--json",
                               json, "--", stand_in, "loud-fail"},
                              120s);
    EXPECT_EQ(result.exit_code, 1) << result.stderr_text.substr(0, 2000);
    EXPECT_LT(result.stderr_text.size(), 200u * 1024);
    EXPECT_LT(std::filesystem::file_size(json), 200u * 1024);
    const nlohmann::json document = sweep::read_json(json);
    ASSERT_EQ(document["sizes"][0]["runs"].size(), 10u);
    for (const nlohmann::json &run : document["sizes"][0]["runs"]) {
        const std::string text = run["stderr"].get<std::string>();
        EXPECT_EQ(text.rfind("stand-in: line 0 of a loud failure\n", 0), 0u) << text.substr(0, 200);
        EXPECT_NE(text.find("stand-in: line 99999 of a loud failure\n"), std::string::npos);
        EXPECT_LT(text.size(), 9000u);
    }
}

// A gnuplot first on PATH that writes a million lines to standard error and fails.
TEST(OutputBound, AFailingGnuplotsStandardErrorIsCut)
{
    const sweep::test::ScratchDir dir("loud-gnuplot");
    const std::string csv = (dir / "s.csv").string();
    ASSERT_EQ(sweep::test::run_tool(
                  {"run", "--sizes", "8", "--repeats", "1", "--loop", "100", "--csv", csv, "--", stand_in, "ok"})
                  .exit_code,
              0);
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    sweep::test::write_file(bin / "gnuplot", "#!/bin/sh\ncat > /dev/null\nawk 'BEGIN { for (i = 0; i < 1000000; i++) "
                                             "print \"gnuplot: complaint \" i }' >&2\nexit 1\n");
    std::filesystem::permissions(bin / "gnuplot", std::filesystem::perms::owner_all);
    const sweep::test::Finished result = sweep::test::run_tool(
        {"plot", csv, "-o", (dir / "s.svg").string()}, {"PATH=" + bin.string() + ":" + std::getenv("PATH")}, 60s);
    EXPECT_EQ(result.exit_code, 3) << result.stderr_text.substr(0, 2000);
    EXPECT_NE(result.stderr_text.find("gnuplot exited with status 1"), std::string::npos)
        << result.stderr_text.substr(0, 2000);
    EXPECT_NE(result.stderr_text.find("gnuplot: complaint 0\n"), std::string::npos);
    EXPECT_NE(result.stderr_text.find("gnuplot: complaint 999999\n"), std::string::npos);
    EXPECT_LT(result.stderr_text.size(), 16u * 1024);
}

// A launcher whose --version floods is stopped at the bound, not after its 10 s, and said so; run then goes on
// without its version, as for a --version that fails, and its job, flooding too, is ended.
TEST(OutputBound, ALauncherWhoseVersionFloodsIsStopped)
{
    const sweep::test::ScratchDir dir("flooding-version");
    const auto launcher = dir / "mpiexec";
    sweep::test::write_file(launcher, "#!/bin/sh\nexec yes 'flooding version'\n");
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const sweep::test::Finished result =
        sweep::test::run_tool({"run", "--sizes", "8", "--repeats", "1", "--loop", "100", "--", launcher.string()}, 60s);
    EXPECT_EQ(result.exit_code, 1) << result.stderr_text.substr(0, 2000);
    EXPECT_NE(result.stderr_text.find(launcher.string() + " --version': it wrote more than 8 MiB of output; it was "
                                                          "stopped; going on without its version"),
              std::string::npos)
        << result.stderr_text.substr(0, 2000);
    EXPECT_LT(result.wall, 8s);
}

}  // namespace
