// Bytes that are not UTF-8 (a failed run's standard error, a label, a path, a transport variable) reach the JSON
// this tool writes as U+FFFD: the sweep goes on, the file is valid JSON to the end, and it says what happened.
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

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

}  // namespace
