// One usable CPU (the tool started under `taskset -c 3`): the built-in launcher would put both ranks on it, and
// each round trip would measure the scheduler (4 ms for 0.2 µs). run, ab and matrix refuse it before anything is
// measured or written; launcher words of one's own (which may start the ranks elsewhere) are left to the user.
#include "launch/affinity.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct OneCpuCase {
    std::string name;
    std::vector<std::string> args;  // --csv FILE follows
    std::string said;
};

void PrintTo(const OneCpuCase &c, std::ostream *os)
{
    *os << c.name;
}

class OneCpu : public testing::TestWithParam<OneCpuCase> {};

TEST_P(OneCpu, IsRefusedBeforeAnythingRuns)
{
    const OneCpuCase &c = GetParam();
    const std::vector<int> usable = sweep::usable_cores();
    ASSERT_FALSE(usable.empty());
    const sweep::test::ScratchDir dir("one-cpu-" + c.name);
    const std::string csv = (dir / "s.csv").string();
    sweep::test::Command request;
    request.argv = {"taskset", "-c", std::to_string(usable.back()), sweep::test::tool};
    request.argv.insert(request.argv.end(), c.args.begin(), c.args.end());
    request.argv.insert(request.argv.end(), {"--csv", csv});
    request.time_limit = 120s;
    const sweep::test::Finished result = sweep::test::run(request);
    EXPECT_EQ(result.ending, sweep::ProcessEnding::exited) << result.why();
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("latency-sweep: " + c.said), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(csv)) << "something was measured";
}

const std::string one_cpu = "this process may run on one CPU, ";

INSTANTIATE_TEST_SUITE_P(
    Table, OneCpu,
    testing::Values(
        OneCpuCase{"run", {"run", "--sizes", "8", "--repeats", "1", "--loop", "100", "--skip", "0"}, one_cpu},
        OneCpuCase{"ab",
                   {"ab", "--base-latency", sweep::test::benchmark, "--new-latency", sweep::test::benchmark, "--sizes",
                    "8", "--repeats", "1", "--loop", "100", "--skip", "0"},
                   one_cpu},
        OneCpuCase{
            "matrix", {"matrix", "--repeats", "1", "--loop", "100"}, "a matrix needs at least two cores; 1 given"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
