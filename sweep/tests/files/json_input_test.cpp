// JSON the tool reads that no sweep writes: nested a hundred thousand levels deep (which crashed the code that
// copies a document), or with a field of the wrong type (which gave the JSON library's own text, without the
// file's name). Each is refused with the file's name, the line where it can, and exit status 2, in every verb that
// reads a JSON. And a large matrix CSV is read in a time near its size.
#include "files/json_file.hpp"
#include "files/matrix_record.hpp"
#include "support/tool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using sweep::test::run_tool;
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
    const sweep::test::ScratchDir dir("json-input-" + c.name);
    const std::string bad = (dir / "bad.json").string();
    const std::string good = (dir / "good.json").string();
    write_file(bad, c.json);
    write_file(good, good_json);
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
        args.push_back(arg == "BAD" ? bad : arg == "GOOD" ? good : arg == "OUT" ? (dir / "out.svg").string() : arg);
    }
    const sweep::test::Finished result = run_tool(args);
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
    const sweep::test::ScratchDir dir("json-depth");
    const std::string path = (dir / "s.json").string();
    write_file(path, R"({"note":")" + std::string(1000, '[') + R"(\"{","sizes":[],"deep":)" + std::string(90, '[') +
                         std::string(90, ']') + "}");
    EXPECT_EQ(sweep::read_json(path)["sizes"], nlohmann::json::array());
}

}  // namespace

namespace {

// A matrix CSV is read in a time near its size, whether it holds many pairs or many runs of one: the reader
// looked each row's pair up by a scan of the pairs read so far, and its run by a scan of the pair's runs (about
// tens of seconds here for these files, 179700 pairs and 500000 runs of one); now both by map, under a second.
struct MatrixSizeCase {
    std::string name;
    int hosts;
    int runs;  // of each pair
};

void PrintTo(const MatrixSizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class MatrixCsvSize : public testing::TestWithParam<MatrixSizeCase> {};

TEST_P(MatrixCsvSize, IsReadInNearLinearTime)
{
    const MatrixSizeCase &c = GetParam();
    const sweep::test::ScratchDir dir("matrix-csv-size-" + c.name);
    std::string text = "a,b,size_bytes,loop,run,latency_us,skip\n";
    std::size_t pairs = 0;
    for (int a = 0; a < c.hosts; ++a) {
        for (int b = a + 1; b < c.hosts; ++b) {
            ++pairs;
            for (int run = 1; run <= c.runs; ++run) {
                text += fmt::format("h{},h{},8,1000,{},1.000000,10\n", a, b, run);
            }
        }
    }
    const std::string csv = (dir / "m.csv").string();
    write_file(csv, text);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<sweep::PairRecord> records = sweep::read_matrix_csv(csv);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(records.size(), pairs);
    EXPECT_EQ(records.back().runs.size(), static_cast<std::size_t>(c.runs));
    EXPECT_LT(took, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixCsvSize,
                         testing::Values(MatrixSizeCase{"many_pairs", 600, 1}, MatrixSizeCase{"many_runs", 2, 500000}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
