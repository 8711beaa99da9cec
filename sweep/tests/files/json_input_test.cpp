// JSON the tool reads that no sweep writes: nested a hundred thousand levels deep (which crashed the code that
// copies a document), or with a field of the wrong type (which gave the JSON library's own text, without the
// file's name). Each is refused with the file's name, the line where it can, and exit status 2, in every verb that
// reads a JSON.
#include "files/json_file.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using sweep::test::run_tool;
using sweep::test::scratch;
using sweep::test::write_file;

const std::string good_json = R"({"sizes":[{"size_bytes":8,"runs":[{"run":1,"latency_us":1.5}]}]})";

std::string nested(std::size_t depth)
{
    return R"({"sizes":[{"size_bytes":8,"runs":[{"run":1,"latency_us":1.5}]}],"deep":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

struct JsonCase {
    std::string name;
    std::string json;               // the file read, bad.json
    std::vector<std::string> args;  // BAD stands for the file's path, GOOD for a sound sweep's
    std::string said;               // after "latency-sweep: PATH"
};

void PrintTo(const JsonCase &c, std::ostream *os)
{
    *os << c.name;
}

class JsonInput : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonInput, IsRefusedWithTheFilesName)
{
    const JsonCase &c = GetParam();
    const auto dir = scratch("json-input-" + c.name);
    const std::string bad = (dir / "bad.json").string();
    const std::string good = (dir / "good.json").string();
    write_file(bad, c.json);
    write_file(good, good_json);
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
        args.push_back(arg == "BAD" ? bad : arg == "GOOD" ? good : arg == "OUT" ? (dir / "out.svg").string() : arg);
    }
    const sweep::ProcessResult result = run_tool(args);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep: " + bad + c.said), std::string::npos) << result.stderr_text;
    EXPECT_EQ(result.stderr_text.find("[json.exception"), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.svg"));
}

const std::string too_deep = ":1: nested more than 100 levels deep: not a file of this tool";

INSTANTIATE_TEST_SUITE_P(
    Table, JsonInput,
    testing::Values(JsonCase{"deep_plot", nested(100000), {"plot", "BAD", "-o", "OUT"}, too_deep},
                    JsonCase{"deep_compare", nested(100000), {"compare", "GOOD", "BAD"}, too_deep},
                    JsonCase{"deep_resume", nested(100000), {"run", "--resume", "BAD"}, too_deep},
                    JsonCase{"just_too_deep", nested(100), {"compare", "BAD", "GOOD"}, too_deep},
                    JsonCase{"deep_on_line_3",
                             "{\n\"sizes\": [],\n" + std::string(200, '{') + "}",
                             {"compare", "BAD", "GOOD"},
                             ":3: nested more than 100 levels deep"},
                    JsonCase{"run_number_a_string",
                             R"({"sizes":[{"size_bytes":8,"runs":[{"run":"one","latency_us":1.5}]}]})",
                             {"compare", "GOOD", "BAD"},
                             ": not a sweep's JSON: type must be number, but is string"},
                    JsonCase{"resume_tool_a_number",
                             R"({"tool":5,"options":{},"sizes":[]})",
                             {"run", "--resume", "BAD"},
                             ": not the JSON of a latency-sweep run"},
                    JsonCase{"matrix_resume_tool_a_number",
                             R"({"tool":5,"options":{},"runs":[]})",
                             {"matrix", "--resume", "BAD"},
                             ": not the JSON of a latency-sweep matrix"},
                    JsonCase{"label_a_number",
                             R"({"label":5,"sizes":[{"size_bytes":8,"runs":[{"run":1,"latency_us":1.5}]}]})",
                             {"plot", "BAD", "-o", "OUT"},
                             ": not a sweep's JSON: type must be string, but is number"}),
    [](const auto &info) { return info.param.name; });

// Nesting within the limit, and brackets inside strings, are read as any JSON.
TEST(JsonDepth, WithinTheLimitIsRead)
{
    const auto dir = scratch("json-depth");
    const std::string path = (dir / "s.json").string();
    write_file(path, R"({"note":")" + std::string(1000, '[') + R"(\"{","sizes":[],"deep":)" + std::string(90, '[') +
                         std::string(90, ']') + "}");
    EXPECT_EQ(sweep::read_json(path)["sizes"], nlohmann::json::array());
}

}  // namespace
