// Every program named on the command line (--latency, --base-latency, --new-latency, the launcher) is made
// absolute once and then checked, started and recorded as that path: from a folder holding a `latency`, with
// another `latency` first on PATH, a bare name is the one on PATH (as in a shell) and ./latency the one here, in the
// figure measured and in the JSON alike.
#include "files/json_file.hpp"
#include "process/process.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using sweep::test::write_file;

struct ProgramPathCase {
    std::string name;
    std::vector<std::string> args;  // run from the folder HERE, with ONPATH first on PATH; --json FILE added
    std::vector<std::pair<std::string, std::string>> expected;  // JSON pointer, its value (HERE, ONPATH replaced)
    int exit_code = 0;
};

void PrintTo(const ProgramPathCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramPath : public testing::TestWithParam<ProgramPathCase> {};

// A benchmark that needs no MPI: the result line for the size it is given, with a figure of its own.
void fake_benchmark(const std::filesystem::path &path, const std::string &figure)
{
    std::filesystem::create_directories(path.parent_path());
    write_file(path, "#!/bin/sh\nprintf '%s\\t%s\\t\\n' \"$2\" " + figure + "\n");
    ::chmod(path.c_str(), 0755);
}

TEST_P(ProgramPath, IsCheckedRunAndRecordedAsOneAbsolutePath)
{
    const ProgramPathCase &c = GetParam();
    const sweep::test::ScratchDir dir("program-path-" + c.name);
    const auto here = dir / "here";
    const auto onpath = dir / "onpath";
    fake_benchmark(here / "latency", "1.000000");
    fake_benchmark(onpath / "latency", "777.000000");
    const std::string json = (dir / "out.json").string();
    const auto replaced = [&](std::string text) {
        for (const auto &[mark, value] : {std::pair{"HERE", here.string()}, std::pair{"ONPATH", onpath.string()}}) {
            if (const auto at = text.find(mark); at != std::string::npos) {
                text.replace(at, std::string(mark).size(), value);
            }
        }
        return text;
    };

    const char *path = std::getenv("PATH");
    sweep::test::Command request;
    // env -C starts the tool in HERE without a shell.
    request.argv = {"/usr/bin/env", "-C", here.string(),
                    "PATH=" + onpath.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"), sweep::test::tool};
    request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
    const auto dashes = std::find(request.argv.begin(), request.argv.end(), "--");
    request.argv.insert(dashes, {"--json", json});
    request.time_limit = std::chrono::seconds(120);
    const sweep::test::Finished result = sweep::test::run(request);
    ASSERT_EQ(result.exit_code, c.exit_code) << result.stderr_text;
    const nlohmann::json d = sweep::read_json(json);
    for (const auto &[pointer, value] : c.expected) {
        const nlohmann::json &at = d.at(nlohmann::json::json_pointer(pointer));
        EXPECT_EQ(at.is_string() ? at.get<std::string>() : at.dump(), replaced(value)) << pointer;
    }
}

const std::string env = sweep::find_program("env");

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramPath,
    testing::Values(
        ProgramPathCase{"RunBareNameIsTheOneOnPath",
                        {"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--latency", "latency", "--", "env"},
                        {{"/latency", "ONPATH/latency"}, {"/sizes/0/summary/median_us", "777.0"}}},
        ProgramPathCase{
            "RunDotSlashIsTheOneHere",
            {"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--latency", "./latency", "--", "env"},
            {{"/latency", "HERE/latency"}, {"/sizes/0/summary/median_us", "1.0"}}},
        ProgramPathCase{
            "RunLauncherFromPath",
            {"run", "--sizes", "8", "--repeats", "1", "--loop", "10", "--latency", "./latency", "--", "env"},
            {{"/launcher/0", env}}},
        ProgramPathCase{
            "AbSidesEachTheirOwn",
            {"ab", "--sizes", "8", "--repeats", "1", "--loop", "10", "--base-latency", "./latency", "--new-latency",
             "latency", "--", "env"},
            {{"/base/latency", "HERE/latency"}, {"/new/latency", "ONPATH/latency"}, {"/new/launcher/0", env}},
            1}),  // 777 us against 1 us: regressed
    [](const auto &info) { return info.param.name; });

}  // namespace
