// Bytes that are not UTF-8 (a failed run's standard error, a label, a path, a transport variable) reach the JSON
// this tool writes as U+FFFD: the sweep goes on, the file is valid JSON to the end, and it says what happened. A
// path or launcher's words that a resume reads back are also kept whole, escaped beside it, so that a benchmark in
// a folder of such a name can be resumed (run, ab, matrix).
#include "files/json_file.hpp"
#include "files/settings_json.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using sweep::test::read_file;
using sweep::test::stand_in;

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

TEST(JsonText, ABadByteIsWrittenAsTheReplacementCharacter)
{
    const nlohmann::json value = {{"label", "caf\xE9"}, {"caf\xFF", 1}};
    const std::string text = sweep::json_text(value);
    EXPECT_EQ(text, "{\"caf" + replacement + "\":1,\"label\":\"caf" + replacement + "\"}");
    EXPECT_EQ(nlohmann::json::parse(text)["label"], "caf" + replacement);
}

struct BadBytesCase {
    std::string name;
    std::vector<std::string> args;         // after "run --sizes 8,16 --repeats 1 --loop 10 --json FILE"; DIR/ is the
                                           // test's folder
    std::vector<std::string> environment;  // added to the tool's
    std::string mode;                      // the stand-in's
    int exit_code;
    std::string status;             // the JSON's
    std::vector<std::string> path;  // where the replaced text is in the JSON
    std::string replaced;           // its value there
};

void PrintTo(const BadBytesCase &c, std::ostream *os)
{
    *os << c.name;
}

class BadBytesTest : public testing::TestWithParam<BadBytesCase> {};

TEST_P(BadBytesTest, TheSweepGoesOnAndTheJsonHoldsTheReplacement)
{
    const BadBytesCase &c = GetParam();
    const sweep::test::ScratchDir dir("not-utf8-" + c.name);
    const std::string json = (dir / "s.json").string();
    std::vector<std::string> args = {"run", "--sizes", "8,16", "--repeats", "1", "--loop", "10", "--json", json};
    for (const std::string &arg : c.args) {
        args.push_back(arg.rfind("DIR/", 0) == 0 ? (dir / arg.substr(4)).string() : arg);
    }
    args.insert(args.end(), {"--", stand_in, c.mode});
    const sweep::test::Finished result = sweep::test::run_tool(args, c.environment, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_text;
    nlohmann::json d;
    ASSERT_NO_THROW(d = sweep::read_json(json)) << read_file(json);
    EXPECT_EQ(d["status"], c.status);
    EXPECT_EQ(d["sizes"].size(), 2u);
    nlohmann::json at = d;
    for (const std::string &key : c.path) {
        ASSERT_TRUE(at.is_array() || at.contains(key)) << key << " in " << at.dump(2);
        at = at.is_array() ? nlohmann::json(at[std::stoul(key)]) : nlohmann::json(at[key]);
    }
    ASSERT_TRUE(at.is_string()) << at.dump();
    EXPECT_NE(at.get<std::string>().find(c.replaced), std::string::npos) << at.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadBytesTest,
    testing::Values(BadBytesCase{"failed_run_stderr",
                                 {"--keep-going"},
                                 {},
                                 "fail-bytes",
                                 1,
                                 "completed with failures",
                                 {"sizes", "1", "runs", "0", "stderr"},
                                 "stand-in: caf" + replacement + " is down"},
                    BadBytesCase{
                        "label", {"--label", "caf\xE9"}, {}, "ok", 0, "complete", {"label"}, "caf" + replacement},
                    BadBytesCase{"csv_path",
                                 {"--csv", "DIR/caf\xE9.csv"},
                                 {},
                                 "ok",
                                 0,
                                 "complete",
                                 {"files", "csv"},
                                 "caf" + replacement + ".csv"},
                    BadBytesCase{"transport_variable",
                                 {},
                                 {"UCX_TLS=\xFFtcp"},
                                 "ok",
                                 0,
                                 "complete",
                                 {"transport_variables", "UCX_TLS"},
                                 replacement + "tcp"}),
    [](const auto &info) { return info.param.name; });

struct LosslessCase {
    std::string name;
    nlohmann::json value;    // recorded
    nlohmann::json escaped;  // under KEY_bytes; null: none written
};

void PrintTo(const LosslessCase &c, std::ostream *os)
{
    *os << c.name;
}

class LosslessTest : public testing::TestWithParam<LosslessCase> {};

// Written as today for UTF-8, escaped beside for anything else, and read back byte for byte through the file's text.
TEST_P(LosslessTest, ComesBackByteForByte)
{
    const LosslessCase &c = GetParam();
    nlohmann::json object = nlohmann::json::object();
    sweep::record_lossless(object, "latency", c.value);
    if (c.escaped.is_null()) {
        EXPECT_FALSE(object.contains("latency_bytes")) << sweep::json_text(object);
        EXPECT_EQ(object["latency"], c.value);
    } else {
        EXPECT_EQ(object["latency_bytes"], c.escaped);
    }
    const nlohmann::json read = nlohmann::json::parse(sweep::json_text(object, 2));
    EXPECT_EQ(sweep::recorded_lossless(read, "latency"), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LosslessTest,
    testing::Values(LosslessCase{"Utf8PathAsToday", "/opt/caf\xC3\xA9/100%/latency", nullptr},
                    LosslessCase{"Latin1Byte", "/x/d\xE9/latency", "/x/d%E9/latency"},
                    LosslessCase{"PercentAndUtf8BesideABadByte", "/a%b/\xC3\xA9/\xFF", "/a%25b/%C3%A9/%FF"},
                    LosslessCase{"ControlBytes", "/x/\x01\n\x7F\xFE", "/x/%01%0A%7F%FE"},
                    LosslessCase{"WordsOneOfThemBad", nlohmann::json::array({"/usr/bin/mpiexec", "-genv", "P=/d\xE9"}),
                                 nlohmann::json::array({"/usr/bin/mpiexec", "-genv", "P=/d%E9"})},
                    LosslessCase{
                        "RankWords",
                        nlohmann::json::array({nlohmann::json::array({"-n", "1"}), nlohmann::json::array({"/d\xE9"})}),
                        nlohmann::json::array({nlohmann::json::array({"-n", "1"}), nlohmann::json::array({"/d%E9"})})},
                    LosslessCase{"UTF8Words", nlohmann::json::array({"/usr/bin/mpiexec", "-n"}), nullptr}),
    [](const auto &info) { return info.param.name; });

// An escaped text a hand (or another program) wrote wrong is refused naming it, never read as other bytes.
class BadEscapeTest : public testing::TestWithParam<std::string> {};

TEST_P(BadEscapeTest, IsRefusedNamingTheKey)
{
    const nlohmann::json object = {{"latency", "x"}, {"latency_bytes", GetParam()}};
    try {
        (void)sweep::recorded_lossless(object, "latency");
        ADD_FAILURE() << "taken: " << GetParam();
    } catch (const std::invalid_argument &error) {
        EXPECT_NE(std::string(error.what()).find("latency_bytes: "), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadEscapeTest, testing::Values("/x/%", "/x/%E", "/x/%G0", "%%41", "/x/%-1"));

// What a resume of each verb is run with: "BENCHMARK" the benchmark copied into a folder whose name is not UTF-8,
// "CORES" two usable cores, "LAUNCHER" the built launcher's words, DIR/ the test's folder.
struct ResumeCase {
    std::string name;
    std::vector<std::string> first;    // writes DIR/FILE
    std::vector<std::string> resumed;  // resumes it
    std::string file;
    std::string pointer;  // where FILE records the benchmark
};

void PrintTo(const ResumeCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotUtf8BenchmarkTest : public testing::TestWithParam<ResumeCase> {};

TEST_P(NotUtf8BenchmarkTest, IsResumed)
{
    const ResumeCase &c = GetParam();
    const auto cores = sweep::test::first_usable_cores(2);
    if (c.name == "Matrix" && cores.size() < 2) {
        GTEST_SKIP() << "a core matrix needs two cores this process may run on";
    }
    const sweep::test::ScratchDir dir("not-utf8-resume-" + c.name);
    const std::filesystem::path folder = dir / "d\xE9";
    std::filesystem::create_directory(folder);
    const std::string benchmark = (folder / "latency").string();
    std::filesystem::copy_file(sweep::test::benchmark, benchmark);
    std::filesystem::permissions(benchmark, std::filesystem::perms::owner_all);
    const sweep::test::ArgPlaces places{.dir = dir.path(), .cores = cores, .benchmark = benchmark};
    const std::string file = (dir / c.file).string();
    const sweep::test::Finished first = sweep::test::run(
        {.argv = sweep::test::placed_tool_argv(c.first, places), .time_limit = std::chrono::seconds(120)});
    ASSERT_NE(first.exit_code, 2) << first.stderr_text;
    const nlohmann::json written = sweep::read_json(file);
    const nlohmann::json::json_pointer at(c.pointer);
    EXPECT_EQ(written[at], (dir / ("d" + replacement) / "latency").string());
    EXPECT_EQ(written[nlohmann::json::json_pointer(c.pointer + "_bytes")], (dir / "d%E9" / "latency").string());

    const sweep::test::Finished resumed = sweep::test::run(
        {.argv = sweep::test::placed_tool_argv(c.resumed, places), .time_limit = std::chrono::seconds(120)});
    EXPECT_NE(resumed.exit_code, 2) << resumed.stderr_text;
    EXPECT_EQ(resumed.stderr_text.find("does not exist"), std::string::npos) << resumed.stderr_text;
    const nlohmann::json again = sweep::read_json(file);
    EXPECT_EQ(again[nlohmann::json::json_pointer(c.pointer + "_bytes")], (dir / "d%E9" / "latency").string());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NotUtf8BenchmarkTest,
    testing::Values(ResumeCase{"Run",
                               {"run", "--sizes", "8,16", "--repeats", "2", "--loop", "10", "--latency", "BENCHMARK",
                                "--json", "DIR/s.json", "--", stand_in, "ok"},
                               {"run", "--resume", "DIR/s.json", "--", stand_in, "ok"},
                               "s.json",
                               "/latency"},
                    ResumeCase{"Ab",
                               {"ab", "--sizes", "8", "--repeats", "2", "--loop", "10", "--base-latency", "BENCHMARK",
                                "--new-latency", "BENCHMARK", "--json", "DIR/ab.json", "--", stand_in, "ok"},
                               {"ab", "--resume", "DIR/ab.json", "--", stand_in, "ok"},
                               "ab.json",
                               "/new/latency"},
                    ResumeCase{"Matrix",
                               {"matrix", "--cores", "CORES", "--repeats", "1", "--loop", "100", "--engine", "runs",
                                "--latency", "BENCHMARK", "--json", "DIR/m.json", "--", "LAUNCHER"},
                               {"matrix", "--resume", "DIR/m.json", "--", "LAUNCHER"},
                               "m.json",
                               "/options/latency"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
