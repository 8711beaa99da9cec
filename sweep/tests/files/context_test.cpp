// The machine a sweep's JSON records, read back from a real sweep on two cores: CPU 0's caches, each rank core's SMT
// siblings and frequency (and governor, where the kernel has one), and the load average at the start and the end.
#include "launch/affinity.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Runs the tool once, with one short repeat at size 8, on the first two usable cores, then checks
// the "machine" object of the JSON it leaves in a scratch directory. Which fields are demanded
// depends on the sysfs files this host has, so a kernel without cache, topology or governor
// entries still passes.
TEST(MachineContext, NamesCachesTheRankCoresAndTheLoadAtBothEnds)
{
    const std::vector<int> usable = sweep::usable_cores();
    if (usable.size() < 2) {
        GTEST_SKIP() << "a sweep on two cores; this process may run on " << usable.size();
    }
    const sweep::test::ScratchDir dir("machine-context");
    const std::string json = (dir / "s.json").string();
    // The order given here is the order expected back: with usable cores 2 and 5 the option is
    // "2,5", and cores[0] must then be CPU 2.
    const std::string cores = std::to_string(usable[0]) + "," + std::to_string(usable[1]);
    const sweep::test::Finished result = sweep::test::run_tool(
        {"run", "--sizes", "8", "--repeats", "1", "--loop", "100", "--cores", cores, "--json", json}, 120s);
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const nlohmann::json machine = nlohmann::json::parse(sweep::test::read_file(json))["machine"];

    if (std::filesystem::exists("/sys/devices/system/cpu/cpu0/cache/index0/level")) {
        ASSERT_TRUE(machine["caches"].is_array());
        ASSERT_FALSE(machine["caches"].empty());
        EXPECT_EQ(machine["caches"][0]["level"], 1);
        EXPECT_FALSE(machine["caches"][0]["size"].get<std::string>().empty());
    }
    // Fatal, because the loop indexes both entries, and a const JSON array must not be indexed
    // past its end.
    ASSERT_EQ(machine["cores"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const nlohmann::json &core = machine["cores"][i];
        EXPECT_EQ(core["cpu"], usable[i]);
        const std::string topology =
            "/sys/devices/system/cpu/cpu" + std::to_string(usable[i]) + "/topology/thread_siblings_list";
        if (std::filesystem::exists(topology)) {
            const std::string siblings = core["smt_siblings"];
            EXPECT_NE(siblings.find(std::to_string(usable[i])), std::string::npos) << "a core is its own sibling";
        }
        // The frequency is optional, and operator[] on a const JSON object requires the key to
        // exist, hence contains() first.
        if (core.contains("frequency_mhz")) {
            EXPECT_GT(core["frequency_mhz"].get<double>(), 0.0);
        }
        if (std::filesystem::exists("/sys/devices/system/cpu/cpu" + std::to_string(usable[i]) +
                                    "/cpufreq/scaling_governor")) {
            EXPECT_FALSE(core["governor"].get<std::string>().empty());
        }
    }
    // Three figures, as in the system's load average; an idle machine may report 0.0, so zero
    // passes.
    for (const char *when : {"load_average_start", "load_average_end"}) {
        ASSERT_TRUE(machine[when].is_array()) << when;
        ASSERT_EQ(machine[when].size(), 3u) << when;
        EXPECT_GE(machine[when][0].get<double>(), 0.0) << when;
    }
}

}  // namespace
