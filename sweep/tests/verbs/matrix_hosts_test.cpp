// A two-host matrix on the suite's test hosts (tests/cross_host/test_hosts.sh: two network namespaces on a
// bridge, a head namespace where the launcher runs, an ssh stand-in for the launcher's remote start). The
// matrix must place rank 0 on the first host named and rank 1 on the second, checked by the benchmark's PMPI
// log of the addresses of the hosts its ranks ran on. Needs root for the namespaces; skipped without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "support/tool.hpp"

namespace {

using sweep::test::lines_of;
using sweep::test::matrix_time_limit;
using sweep::test::read_file;
using sweep::test::ScratchDir;

struct HostsCase {
    std::string name;
    bool reversed;  // name host b first
};

class TwoHostMatrix : public ::testing::TestWithParam<HostsCase> {};

TEST_P(TwoHostMatrix, PlacesOneRankOnEachHostInTheOrderNamed)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the test hosts are network namespaces, which only root can make";
    }
    const ScratchDir dir("matrix-hosts");
    const std::string name = "mx" + std::to_string(getpid() % 1000000);
    const sweep::test::Finished up = sweep::test::run(
        {.argv = {TEST_HOSTS_SCRIPT, "up", name, std::to_string(getpid())}, .time_limit = matrix_time_limit});
    if (up.exit_code == 77) {
        GTEST_SKIP() << up.stderr_text;
    }
    ASSERT_EQ(up.exit_code, 0) << up.stderr_text;
    std::map<std::string, std::string> hosts;
    for (const std::string &line : lines_of(up.stdout_text)) {
        if (const auto eq = line.find('='); eq != std::string::npos) {
            hosts[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }

    const bool reversed = GetParam().reversed;
    const std::string first = hosts[reversed ? "host_b" : "host_a"], second = hosts[reversed ? "host_a" : "host_b"];
    const std::string log = (dir / "placement.log").string(), csv = (dir / "m.csv").string();
    // The launcher runs on the head; TCP on the hosts' link only; ranks unbound, as both hosts share this
    // machine's cores.
    std::vector<std::string> argv{TEST_HOSTS_SCRIPT,
                                  "exec",
                                  name,
                                  "env",
                                  "LATENCY_PLACEMENT_LOG=" + log,
                                  "UCX_TLS=tcp,self",
                                  "UCX_NET_DEVICES=" + hosts["iface"],
                                  LATENCY_SWEEP_BINARY,
                                  "matrix",
                                  "--hosts",
                                  first + "," + second,
                                  "--repeats",
                                  "2",
                                  "--loop",
                                  "100",
                                  "--latency",
                                  TRACED_LATENCY,
                                  "--csv",
                                  csv,
                                  "--timeout",
                                  "60",
                                  "--"};
    for (const std::string &word : sweep::test::built_launcher_words()) {
        argv.push_back(word);
    }
    if (std::string(LATENCY_MPI_LIBRARY) == "openmpi") {
        argv.insert(argv.end(), {"--mca", "plm_rsh_agent", hosts["ssh"], "--mca", "pml", "ob1", "--mca", "btl",
                                 "tcp,self", "--mca", "btl_tcp_if_include", hosts["iface"], "--bind-to", "none"});
    } else {
        argv.insert(argv.end(),
                    {"-launcher", "ssh", "-launcher-exec", hosts["ssh"], "-iface", hosts["iface"], "-bind-to", "none"});
    }
    const sweep::test::Finished done = sweep::test::run({.argv = argv, .time_limit = matrix_time_limit});
    sweep::test::run({.argv = {TEST_HOSTS_SCRIPT, "down", name}, .time_limit = matrix_time_limit});
    ASSERT_EQ(done.exit_code, 0) << done.stderr_text;

    const std::vector<std::string> jobs = lines_of(read_file(log));
    ASSERT_EQ(jobs.size(), 2u) << read_file(log);
    for (const std::string &job : jobs) {
        const std::string ran_on = job.substr(job.find('\t', job.find('\t') + 1) + 1);
        EXPECT_EQ(ran_on, first + "\t" + second);
    }
    const std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].rfind(first + "," + second + ",8,100,1,", 0), 0u) << rows[1];
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoHostMatrix,
                         ::testing::Values(HostsCase{"AThenB", false}, HostsCase{"BThenA", true}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
