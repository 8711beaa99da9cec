// The benchmark with its two ranks on two test hosts (network namespaces, see test_hosts.sh): rank 0 on host a,
// rank 1 on host b, both started by the real launcher through its remote start, every message over TCP on the
// link between them. Each case runs it on the straight link, checks the result line and that the messages
// crossed the link, then puts a known delay on the link and checks how far the figure rises.
#include "host_command.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host_test::Finished;
using host_test::run;

std::string words(const std::vector<std::string> &argv)
{
    std::string text;
    for (const auto &a : argv) {
        text += (text.empty() ? "" : " ") + a;
    }
    return text;
}

// The two test hosts of this run, made by test_hosts.sh and removed by it.
class TestHosts {
public:
    explicit TestHosts(std::string name) : name_(std::move(name)) {}

    // Makes the hosts; their addresses and the rest land in fields(). Returns test_hosts.sh's result.
    Finished up()
    {
        Finished made = run({LATENCY_TEST_HOSTS, "up", name_, std::to_string(getpid())});
        std::stringstream lines(made.stdout_text);
        for (std::string line; std::getline(lines, line);) {
            if (auto eq = line.find('='); eq != std::string::npos) {
                fields_[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        return made;
    }
    Finished delay(int ms) const { return run({LATENCY_TEST_HOSTS, "delay", name_, std::to_string(ms)}); }
    Finished down() const { return run({LATENCY_TEST_HOSTS, "down", name_}); }

    // The command line that runs argv on the head, where the launcher runs.
    std::vector<std::string> on_head(const std::vector<std::string> &argv) const
    {
        std::vector<std::string> line{LATENCY_TEST_HOSTS, "exec", name_};
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }

    // Bytes sent and received so far on host a's interface.
    std::pair<long long, long long> bytes_of_host_a() const
    {
        const std::string stats = "/sys/class/net/" + field("iface") + "/statistics/";
        Finished read = run({"ip", "netns", "exec", field("netns_a"), "cat", stats + "tx_bytes", stats + "rx_bytes"});
        long long tx = -1, rx = -1;
        std::stringstream(read.stdout_text) >> tx >> rx;
        return {tx, rx};
    }

    std::string field(const std::string &key) const
    {
        auto it = fields_.find(key);
        return it == fields_.end() ? "" : it->second;
    }

private:
    std::string name_;
    std::map<std::string, std::string> fields_;
};

TestHosts *hosts = nullptr;

// The real launcher and the real benchmark, as CMake found and built them (the test's command line).
struct Launcher {
    std::string family;  // mpich (Hydra) or openmpi: the launcher's words differ
    std::string latency;
    std::string mpiexec;
    std::string numproc_flag;
    std::vector<std::string> preflags;
};
Launcher launcher;

// A run takes a few seconds even on the delayed link; past this the job is ended.
constexpr const char *kRunLimitSeconds = "20";

// The launcher's words for one rank on each test host, shared memory off, TCP on the hosts' link only, ranks
// left unbound: both hosts share this machine's cores, and binding each host's first rank to its first core
// would put both ranks on one core.
std::vector<std::string> launch(int loop, int size)
{
    const std::string iface = hosts->field("iface"), ssh = hosts->field("ssh");
    const std::string both = hosts->field("host_a") + "," + hosts->field("host_b");
    std::vector<std::string> line{"timeout", "--kill-after=3", kRunLimitSeconds};
    if (launcher.family == "mpich") {
        line.insert(line.end(), {"env", "UCX_TLS=tcp,self", "UCX_NET_DEVICES=" + iface, launcher.mpiexec});
        line.insert(line.end(), launcher.preflags.begin(), launcher.preflags.end());
        line.insert(line.end(), {"-launcher", "ssh", "-launcher-exec", ssh, "-iface", iface, "-hosts", both, "-ppn",
                                 "1", "-bind-to", "none"});
    } else {
        line.push_back(launcher.mpiexec);
        line.insert(line.end(), launcher.preflags.begin(), launcher.preflags.end());
        if (geteuid() == 0) {
            line.push_back("--allow-run-as-root");
        }
        line.insert(line.end(), {"--mca", "plm_rsh_agent", ssh, "--host", both, "--mca", "pml", "ob1", "--mca", "btl",
                                 "tcp,self", "--mca", "btl_tcp_if_include", iface, "--bind-to", "none"});
    }
    line.insert(line.end(), {launcher.numproc_flag, "2", launcher.latency, std::to_string(loop), std::to_string(size)});
    return hosts->on_head(line);
}

// Untimed round trips the benchmark makes before the timed ones when not told otherwise.
constexpr long long kWarmup = 10;

// MPICH 4.0 over UCX's TCP transport sometimes hangs in MPI_Finalize after a complete run (seen here in about
// one job in ten across the test hosts, in one in four on two busy cores): the rank that closes its connection
// last sends a flush that its peer, already past its own close, never answers. Such a job has printed its
// result line and does not end; it is ended a few seconds later and run again, each time said on the test's
// output, at most this often in all.
constexpr int kTries = 8;

// Runs the benchmark across the hosts; checks the run and its result line, and gives the figure in µs.
double latency_across(int loop, int size)
{
    const std::vector<std::string> command = launch(loop, size);
    const std::regex result_line(std::to_string(size) + "\t([0-9]+\\.[0-9]{6})\t\n");
    Finished job = run(command, std::chrono::seconds(120), &result_line);
    for (int attempt = 1; job.stuck() && attempt < kTries; ++attempt) {
        std::cout << "the job printed its result line but did not end (try " << attempt << " of " << kTries
                  << "): " << words(command) << "\n";
        job = run(command, std::chrono::seconds(120), &result_line);
    }
    EXPECT_FALSE(job.stuck()) << "the job did not end after its result line, " << kTries << " times in a row";
    EXPECT_EQ(job.exit_code, 0) << words(command) << "\n" << job.stderr_text;
    std::smatch line;
    const bool printed = std::regex_match(job.stdout_text, line, result_line);
    EXPECT_TRUE(printed) << "result line: '" << job.stdout_text << "'\n" << words(command) << "\n" << job.stderr_text;
    return printed ? std::stod(line[1]) : -1;
}

struct Case {
    const char *name;
    int size;      // bytes per message
    int loop;      // timed round trips
    int delay_ms;  // held on host b's link in each direction: the one-way figure must rise by at least this
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

// What the delayed figure may exceed the straight one by, beyond the delay itself: the two hops through
// vde_switch and wirefilter, and a busy machine.
constexpr double kDelaySlackUs = 10000;

class AcrossHosts : public testing::TestWithParam<Case> {};

TEST_P(AcrossHosts, CrossesTheLinkAndRisesByTheDelay)
{
    const Case c = GetParam();
    ASSERT_EQ(hosts->delay(0).exit_code, 0);

    const auto [tx_before, rx_before] = hosts->bytes_of_host_a();
    const double straight = latency_across(c.loop, c.size);
    const auto [tx_after, rx_after] = hosts->bytes_of_host_a();
    // Every message rank 0 sends leaves host a on its link, every answer arrives on it.
    const long long payload = (c.loop + kWarmup) * c.size;
    EXPECT_GE(tx_after - tx_before, payload) << "rank 0's messages did not leave host a over the link";
    EXPECT_GE(rx_after - rx_before, payload) << "rank 1's answers did not reach host a over the link";

    if (c.delay_ms == 0) {
        return;
    }
    const Finished delayed_link = hosts->delay(c.delay_ms);
    ASSERT_EQ(delayed_link.exit_code, 0) << delayed_link.stderr_text;
    const double delayed = latency_across(c.loop, c.size);
    ASSERT_EQ(hosts->delay(0).exit_code, 0);
    const double rise = delayed - straight, injected = c.delay_ms * 1000.0;
    std::cout << "straight link " << straight << " µs, delayed by " << c.delay_ms << " ms " << delayed << " µs\n";
    EXPECT_GE(rise, injected) << "straight " << straight << " µs, delayed " << delayed << " µs";
    EXPECT_LE(rise, injected + kDelaySlackUs) << "straight " << straight << " µs, delayed " << delayed << " µs";
}

INSTANTIATE_TEST_SUITE_P(Cases, AcrossHosts,
                         testing::Values(
                             // 13 MiB each way: shared memory would leave the link's counters nearly still
                             Case{"bulk_64KiB", 65536, 200, 0}, Case{"small_8B_delayed_5ms", 8, 200, 5},
                             Case{"medium_1KiB_delayed_5ms", 1024, 100, 5}),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 5 || (std::string(argv[1]) != "mpich" && std::string(argv[1]) != "openmpi")) {
        std::cerr << "usage: cross_host_test [gtest flags] mpich|openmpi LATENCY MPIEXEC NUMPROC_FLAG [PREFLAGS...]\n";
        return 2;
    }
    launcher = {argv[1], argv[2], argv[3], argv[4], {argv + 5, argv + argc}};

    std::string name = "x";  // unique to this run, so that two runs never share a host
    name += std::to_string(getpid());
    TestHosts made(name);
    hosts = &made;
    return host_test::run_all_tests_on(
        "the test hosts", [&] { return made.up(); }, [&] { return made.down(); });
}
