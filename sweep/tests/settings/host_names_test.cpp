// Host names from --hosts or a hostfile are checked against the host-name alphabet before anything runs: a name
// that ssh or the launcher would take as an option, or as two words, never reaches them. The real launcher runs
// with a fake `ssh` first on PATH that records its arguments and fails, so no real ssh is ever started.
#include "settings/node_list.hpp"
#include "support/tool.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using sweep::test::read_file;
using sweep::test::write_file;

struct HostNameCase {
    std::string name, host;
    std::string problem;  // expected in host_name_problem; empty: taken
};

class HostName : public testing::TestWithParam<HostNameCase> {};

TEST_P(HostName, IsTakenOrRefusedWithTheReason)
{
    const HostNameCase &c = GetParam();
    const std::string problem = sweep::host_name_problem(c.host);
    if (c.problem.empty()) {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostName,
    testing::Values(HostNameCase{"Plain", "node1", ""}, HostNameCase{"Dotted", "n-1.rack2.example.org", ""},
                    HostNameCase{"Ipv4", "10.0.0.7", ""},
                    HostNameCase{"SshOption", "-oProxyCommand=touch${IFS}pwned", "starts with '-'"},
                    HostNameCase{"Space", "node1 node2", "holds byte 0x20"},
                    HostNameCase{"Comma", "node1,node2", "holds ','"},
                    HostNameCase{"Ipv6", "fe80::1", "an IPv6 address is not taken"},
                    HostNameCase{"Dollar", "a$(id)", "holds '$'"}, HostNameCase{"NotAscii", "caf\xC3\xA9", "0xc3"},
                    HostNameCase{"TooLong", std::string(254, 'a'), "longer than the 253"},
                    HostNameCase{"Empty", "", "an empty host name"}),
    [](const auto &info) { return info.param.name; });

struct HostileHostCase {
    std::string name;
    std::vector<std::string> options;  // FILE: the hostfile
    std::string hostfile;              // its text, when used
    std::string said;                  // expected in standard error; FILE: the hostfile's path
};

void PrintTo(const HostileHostCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileHost : public testing::TestWithParam<HostileHostCase> {};

TEST_P(HostileHost, IsRefusedBeforeTheLauncherOrSshRuns)
{
    const HostileHostCase &c = GetParam();
    const sweep::test::ScratchDir dir("hostile-host-" + c.name);
    const auto fake = dir / "bin";
    std::filesystem::create_directories(fake);
    const std::string log = (dir / "ssh.log").string();
    write_file(fake / "ssh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\nexit 255\n");
    ::chmod((fake / "ssh").c_str(), 0755);
    const std::string file = (dir / "hosts").string();
    write_file(file, c.hostfile);

    std::vector<std::string> args = {"matrix", "--repeats", "1", "--loop", "10"};
    for (const std::string &option : c.options) {
        args.push_back(option == "FILE" ? file : option);
    }
    args.insert(args.end(), {"--", MPIEXEC_EXECUTABLE});
    const char *path = std::getenv("PATH");
    const sweep::test::Finished result = sweep::test::run_tool(
        args, {"PATH=" + fake.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 2) << result.stderr_text;
    std::string said = c.said;
    if (said.rfind("FILE", 0) == 0) {
        said = file + said.substr(4);
    }
    EXPECT_NE(result.stderr_text.find(said), std::string::npos) << result.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(log)) << read_file(log);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

const std::string proxy = "-oProxyCommand=touch${IFS}pwned";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileHost,
    testing::Values(
        HostileHostCase{"HostsOption", {"--hosts", proxy + ",node2"}, "", "--hosts: '" + proxy + "' starts with '-'"},
        HostileHostCase{"HostsSpace", {"--hosts", "node1,node2 node3"}, "", "--hosts: 'node2 node3' holds byte 0x20"},
        HostileHostCase{"HostfileOption",
                        {"--hostfile", "FILE"},
                        "# the rack\nnode1\n" + proxy + " slots=2\n",
                        "FILE:3: '" + proxy + "' starts with '-'"},
        HostileHostCase{
            "HostfileComma", {"--hostfile", "FILE"}, "node1,node2\nnode3\n", "FILE:1: 'node1,node2' holds ','"}),
    [](const auto &info) { return info.param.name; });

}  // namespace
