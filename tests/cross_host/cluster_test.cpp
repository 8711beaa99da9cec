// The benchmark and latency-sweep through Slurm, on a Slurm test cluster made by test_hosts.sh: a head running
// slurmctld and four compute hosts node1..node4 (twelve with --nodes 12, for the concurrent matrix), each its own
// network namespace running its own slurmd. Every
// command is started on the head, as a user starts it on a login node: the benchmark through srun and through
// the MPI library's own launcher inside an allocation, latency-sweep run and matrix inside one allocation, the
// job script examples/slurm/matrix.sbatch through sbatch, a matrix with one node's link delayed, and a matrix
// that loses a node half-way and is completed later with --resume.
//
// The MPI library is the build's own (LATENCY_FAMILY); its messages go over TCP on the hosts' link: UCX would
// take shared memory between the namespaces of one machine.
#include "host_command.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kFamily = LATENCY_FAMILY;  // mpich or openmpi

std::string words(const std::vector<std::string> &argv)
{
    std::string text;
    for (const auto &a : argv) {
        text += (text.empty() ? "" : " ") + a;
    }
    return text;
}

using host_test::Child;
using host_test::Finished;
using host_test::lines_of;
using host_test::read_file;
using host_test::run;
using host_test::ScratchDir;

// The Slurm test cluster of this run, made and removed by test_hosts.sh.
class Cluster {
public:
    Cluster(std::string name, int nodes) : name_(std::move(name)), nodes_(nodes) {}

    Finished up()
    {
        // Coming up takes about a second here; test_hosts.sh bounds its own wait for the nodes at 30 s.
        Finished made =
            run({LATENCY_TEST_HOSTS, "cluster", name_, std::to_string(getpid()), std::to_string(nodes_)}, 90s);
        for (const std::string &line : lines_of(made.stdout_text)) {
            if (auto eq = line.find('='); eq != std::string::npos) {
                fields_[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        return made;
    }
    Finished down() const { return run({LATENCY_TEST_HOSTS, "down", name_}); }
    Finished delay(int ms, const std::string &node) const
    {
        return run({LATENCY_TEST_HOSTS, "delay", name_, std::to_string(ms), node});
    }
    Finished slurmd(const std::string &node, const std::string &what) const
    {
        return run({LATENCY_TEST_HOSTS, "slurmd", name_, node, what});
    }

    // The command line that runs argv on the head, with the environment that keeps the MPI library on TCP
    // over the hosts' link.
    std::vector<std::string> on_head(const std::vector<std::string> &argv) const
    {
        const std::string iface = field("iface");
        std::vector<std::string> line{LATENCY_TEST_HOSTS, "exec", name_, "env"};
        if (kFamily == "mpich") {
            line.insert(line.end(), {"UCX_TLS=tcp,self", "UCX_NET_DEVICES=" + iface});
        } else {
            line.insert(line.end(),
                        {"OMPI_MCA_pml=ob1", "OMPI_MCA_btl=tcp,self", "OMPI_MCA_btl_tcp_if_include=" + iface});
        }
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }

    std::vector<std::string> nodes() const
    {
        std::vector<std::string> list;
        std::stringstream in(field("nodes"));
        for (std::string node; std::getline(in, node, ',');) {
            list.push_back(node);
        }
        return list;
    }

    // Bytes sent and received so far on each node's interface.
    std::map<std::string, std::pair<long long, long long>> bytes() const
    {
        std::map<std::string, std::pair<long long, long long>> counted;
        const std::string stats = "/sys/class/net/" + field("iface") + "/statistics/";
        for (const std::string &node : nodes()) {
            const Finished read =
                run({"ip", "netns", "exec", field("netns_" + node), "cat", stats + "tx_bytes", stats + "rx_bytes"});
            long long tx = -1, rx = -1;
            std::stringstream(read.stdout_text) >> tx >> rx;
            counted[node] = {tx, rx};
        }
        return counted;
    }

    std::string field(const std::string &key) const
    {
        auto it = fields_.find(key);
        return it == fields_.end() ? "" : it->second;
    }

private:
    std::string name_;
    int nodes_;
    std::map<std::string, std::string> fields_;
};

Cluster *cluster = nullptr;

// The nodes whose interface sent and received at least `payload` bytes between two readings of the counters.
std::set<std::string> nodes_that_moved(const std::map<std::string, std::pair<long long, long long>> &before,
                                       const std::map<std::string, std::pair<long long, long long>> &after,
                                       long long payload)
{
    std::set<std::string> moved;
    for (const auto &[node, counts] : after) {
        const auto &[tx, rx] = counts;
        const auto &[tx0, rx0] = before.at(node);
        if (tx - tx0 >= payload && rx - rx0 >= payload) {
            moved.insert(node);
        }
    }
    return moved;
}

// A test's folder (ScratchDir) is where its commands run and leave their files: every host sees it at the same
// path, as a cluster's shared file system.

// srun's words for the build's MPI library: the PMI it speaks.
std::string srun_mpi()
{
    return kFamily == "mpich" ? "--mpi=pmi2" : "--mpi=pmix";
}

// Untimed round trips the benchmark makes before the timed ones when not told otherwise.
constexpr long long kWarmup = 10;

// MPICH 4.0 over UCX's TCP transport now and then prints its result line and then hangs in MPI_Finalize; such a
// job is ended 3 s after the line and run again (a sweep or matrix that stops at one, run on), said on the test's
// output, at most this often in all.
constexpr int kTries = 5;

// ---- The benchmark as users start it on a cluster.

struct Launch {
    const char *name;
    const char *family;  // the MPI library the way belongs to
    std::vector<std::string> (*words)();
};

std::ostream &operator<<(std::ostream &out, const Launch &l)
{
    return out << l.name;
}

const std::vector<Launch> kLaunches{
    {"srun_pmi2", "mpich", [] { return std::vector<std::string>{"srun", "-N", "2", "-n", "2", "--mpi=pmi2"}; }},
    {"srun_pmix", "openmpi", [] { return std::vector<std::string>{"srun", "-N", "2", "-n", "2", "--mpi=pmix"}; }},
    // Hydra finds the allocation and starts its proxies on its nodes through srun.
    {"salloc_mpiexec_mpich", "mpich", [] { return std::vector<std::string>{"salloc", "-N", "2", MPIEXEC, "-n", "2"}; }},
    // Open MPI starts its daemons through srun; its own binding would put both ranks on this machine's first
    // core, the hosts being namespaces of one machine.
    {"salloc_mpiexec_openmpi", "openmpi",
     [] {
         return std::vector<std::string>{"salloc",    "-N",   "2",  MPIEXEC, "--allow-run-as-root",
                                         "--bind-to", "none", "-n", "2"};
     }},
};

std::vector<Launch> launches_of_this_library()
{
    std::vector<Launch> mine;
    for (const Launch &l : kLaunches) {
        if (l.family == kFamily) {
            mine.push_back(l);
        }
    }
    return mine;
}

class OnTheCluster : public testing::TestWithParam<Launch> {};

TEST_P(OnTheCluster, PrintsItsResultLineAndCrossesTheLink)
{
    constexpr int loop = 200, size = 65536;  // 13 MiB each way: shared memory would leave the counters nearly still
    const ScratchDir dir("launch");
    std::vector<std::string> argv = GetParam().words();
    argv.insert(argv.end(), {LATENCY_BIN, std::to_string(loop), std::to_string(size)});
    const std::vector<std::string> command = cluster->on_head(argv);
    const std::regex result_line(std::to_string(size) + "\t([0-9]+\\.[0-9]{6})\t\n");

    auto before = cluster->bytes();
    Finished job = Child(command, 60s, &result_line, dir.path()).wait();
    for (int attempt = 1; job.stuck() && attempt < kTries; ++attempt) {
        std::cout << "the job printed its result line but did not end (try " << attempt << " of " << kTries
                  << "): " << words(command) << "\n";
        before = cluster->bytes();
        job = Child(command, 60s, &result_line, dir.path()).wait();
    }
    const auto after = cluster->bytes();
    ASSERT_FALSE(job.stuck()) << "the job did not end after its result line, " << kTries << " times in a row";
    ASSERT_FALSE(job.timed_out()) << words(command) << "\n" << job.stderr_text;
    EXPECT_EQ(job.exit_code, 0) << words(command) << "\n" << job.stderr_text;
    EXPECT_TRUE(std::regex_match(job.stdout_text, result_line)) << "result line: '" << job.stdout_text << "'\n"
                                                                << job.stderr_text;
    // Rank 0's messages leave its host and rank 1's answers arrive there, and the other way round.
    const std::set<std::string> moved = nodes_that_moved(before, after, (loop + kWarmup) * size);
    EXPECT_EQ(moved.size(), 2u) << "the messages did not cross the link between two hosts: " << words(command);
    std::cout << words(argv) << ": " << job.stdout_text << "  in " << job.wall.count() << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Ways, OnTheCluster, testing::ValuesIn(launches_of_this_library()),
                         [](const testing::TestParamInfo<Launch> &info) { return std::string(info.param.name); });

// ---- latency-sweep inside one allocation.

// The CSV's rows, each split at commas, the header left out.
std::vector<std::vector<std::string>> csv_rows(const std::string &path)
{
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = lines_of(read_file(path));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::stringstream in(lines[i]);
        for (std::string field; std::getline(in, field, ',');) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

// Whether latency-sweep stopped at a run that did not end within its --timeout (a placement probe that does not
// end is a pair not placed, not this). With MPICH over TCP that is the hang in MPI_Finalize above, seen through
// srun too: up to one job in eight between a host and the delayed one while this machine was busy; an Open MPI
// job under srun did not end once in a few hundred. The tool's own way on is to run again: a matrix with
// --resume goes on from where it stopped, as its user would have it go on.
bool stopped_at_a_hang(const Finished &done)
{
    static const std::regex stopped_run("latency-sweep: (hosts [^ ]+ and [^ ]+|size [^:\n]+): no end after");
    return done.exit_code == 1 && std::regex_search(done.stderr_text, stopped_run);
}

TEST(SweepOnTheCluster, RunsEverySizeThroughSrunInsideAnAllocation)
{
    const ScratchDir dir("sweep");
    const std::vector<std::string> command = cluster->on_head({"salloc",
                                                               "-N",
                                                               "2",
                                                               LATENCY_SWEEP_BIN,
                                                               "run",
                                                               "--sizes",
                                                               "8,1K,64K",
                                                               "--repeats",
                                                               "2",
                                                               "--loop",
                                                               "200",
                                                               "--timeout",
                                                               "10",
                                                               "--csv",
                                                               dir / "sweep.csv",
                                                               "--",
                                                               "srun",
                                                               "-N",
                                                               "2",
                                                               "-n",
                                                               "2",
                                                               srun_mpi()});
    auto before = cluster->bytes();
    Finished sweep = Child(command, 120s, nullptr, dir.path()).wait();
    for (int attempt = 1; attempt < kTries && stopped_at_a_hang(sweep); ++attempt) {
        std::cout << "a job of the sweep did not end (try " << attempt << " of " << kTries << "):\n"
                  << sweep.stderr_text;
        before = cluster->bytes();
        sweep = Child(command, 120s, nullptr, dir.path()).wait();
    }
    const auto after = cluster->bytes();
    ASSERT_FALSE(sweep.timed_out()) << words(command) << "\n" << sweep.stderr_text;
    ASSERT_EQ(sweep.exit_code, 0) << words(command) << "\n" << sweep.stdout_text << sweep.stderr_text;
    std::set<std::string> sizes;
    for (const auto &row : csv_rows(dir / "sweep.csv")) {
        if (row.size() > 1) {
            sizes.insert(row[1]);  // label, size_bytes, ...
        }
    }
    EXPECT_EQ(sizes, (std::set<std::string>{"8", "1024", "65536"})) << read_file(dir / "sweep.csv");
    // The two runs at 64 KiB alone move 26 MiB each way over the link.
    EXPECT_EQ(nodes_that_moved(before, after, 2 * (200 + kWarmup) * 65536).size(), 2u) << sweep.stdout_text;
}

// The matrix's words for this cluster's nodes, up to the launcher: each job at most 15 s (--timeout), `repeats`
// runs a pair, one launch a run (the one-job engine has tests of its own, below), then `options`.
std::vector<std::string> matrix_words(const std::vector<std::string> &options, int repeats,
                                      const std::string &engine = "runs")
{
    std::string hosts;
    for (const std::string &node : cluster->nodes()) {
        hosts += (hosts.empty() ? "" : ",") + node;
    }
    std::vector<std::string> words{
        LATENCY_SWEEP_BIN,       "matrix",   "--hosts", hosts, "--loop", "200", "--timeout", "15", "--repeats",
        std::to_string(repeats), "--engine", engine};
    words.insert(words.end(), options.begin(), options.end());
    return words;
}

// The matrix inside an allocation of all the nodes that stays when a node is lost (--no-kill), each pair an srun
// step waiting at most 5 s for its nodes (--immediate); three runs a pair by default (TCP between hosts does not
// flip as the cores of this machine do).
std::vector<std::string> matrix_command(const std::vector<std::string> &options, int repeats = 3)
{
    std::vector<std::string> argv{"salloc", "--no-kill", "-N", std::to_string(cluster->nodes().size())};
    const std::vector<std::string> matrix = matrix_words(options, repeats);
    argv.insert(argv.end(), matrix.begin(), matrix.end());
    argv.insert(argv.end(), {"--", "srun", "--immediate=5", srun_mpi()});
    return cluster->on_head(argv);
}

std::vector<std::string> with_resume(std::vector<std::string> command, const std::string &csv)
{
    const auto words_end = std::find(command.begin(), command.end(), "--");
    command.insert(words_end, {"--resume", csv});
    return command;
}

// A matrix that `done` ended, run on with --resume CSV while it stops at a hung job; its standard error holds
// that of every try.
Finished finish_matrix(Finished done, const std::vector<std::string> &command, const std::string &csv,
                       const ScratchDir &dir)
{
    std::string err = done.stderr_text;
    for (int attempt = 1; attempt < kTries && stopped_at_a_hang(done); ++attempt) {
        std::cout << "a job of the matrix did not end (try " << attempt << " of " << kTries
                  << "), the matrix goes on with --resume:\n"
                  << done.stderr_text;
        done = Child(with_resume(command, csv), 180s, nullptr, dir.path()).wait();
        err += done.stderr_text;
    }
    done.stderr_text = err;
    return done;
}

// Runs per pair in a matrix's CSV, by "a,b".
std::map<std::string, int> runs_by_pair(const std::string &csv)
{
    std::map<std::string, int> runs;
    for (const auto &row : csv_rows(csv)) {
        if (row.size() >= 2) {
            ++runs[row[0] + "," + row[1]];
        }
    }
    return runs;
}

struct SlowNode {
    const char *name;
    const char *delayed;  // the node whose link holds every frame 1 ms each way, or "" for none
};

std::ostream &operator<<(std::ostream &out, const SlowNode &c)
{
    return out << c.name;
}

class MatrixOnTheCluster : public testing::TestWithParam<SlowNode> {};

// With one node's link 1 ms slower each way, its three pairs take about 1.3 ms one way against 11 to 60 µs: half
// the pairs are slow, the median of all lies halfway between the fastest slow pair S and the slowest fast pair F,
// and the slow pairs exceed it by at least (S - F) / (S + F), 90% and more here. A threshold of 60% holds for F
// up to a quarter of S, and keeps the straight matrix's spread of TCP figures out of the report (16% at most, most
// of the time; a busy spell on one host's cores went to 85% once, hence the second measurement below).
TEST_P(MatrixOnTheCluster, NamesTheSlowNodeAndNothingElse)
{
    const SlowNode c = GetParam();
    const ScratchDir dir("matrix");
    const std::string delayed = c.delayed;
    if (!delayed.empty()) {
        ASSERT_EQ(cluster->delay(1, delayed).exit_code, 0);
    }
    const std::vector<std::string> command =
        matrix_command({"--threshold", "60%", "--csv", dir / "m.csv", "--json", dir / "m.json"});
    const auto measure = [&] {
        return finish_matrix(Child(command, 180s, nullptr, dir.path()).wait(), command, dir / "m.csv", dir);
    };
    Finished matrix = measure();
    // Other jobs of this machine run on the hosts' cores too, and a busy spell on one host's cores can lift its
    // pairs past the threshold for a whole straight matrix; such a matrix is measured once more, said on the output.
    const auto names_a_host = [](const Finished &done) {
        return done.stdout_text.find("Stands out:") != std::string::npos;
    };
    // A delayed pair over TCP spreads its three runs widely (1.29 to 1.93 ms one way, once): its interval may reach
    // below the boundary, and the matrix says `unclear` of it, not slow. That is honest, but not the answer the test
    // looks for; such a matrix is measured once more too.
    const auto leaves_a_pair_unclear = [](const Finished &done) {
        return done.stdout_text.find("Unclear:") != std::string::npos;
    };
    const bool again =
        matrix.exit_code == 0 && (delayed.empty() ? names_a_host(matrix) : leaves_a_pair_unclear(matrix));
    if (again) {
        std::cout << (delayed.empty() ? "the straight matrix named a host" : "the matrix left a pair unclear")
                  << "; measured once more:\n"
                  << matrix.stdout_text;
        fs::remove(dir / "m.csv");
        fs::remove(dir / "m.json");
        matrix = measure();
    }
    if (!delayed.empty()) {
        EXPECT_EQ(cluster->delay(0, delayed).exit_code, 0);
    }
    ASSERT_FALSE(matrix.timed_out()) << words(command) << "\n" << matrix.stderr_text;
    ASSERT_EQ(matrix.exit_code, 0) << words(command) << "\n" << matrix.stdout_text << matrix.stderr_text;
    std::cout << matrix.stdout_text;

    const std::vector<std::string> nodes = cluster->nodes();
    const auto runs = runs_by_pair(dir / "m.csv");
    EXPECT_EQ(runs.size(), nodes.size() * (nodes.size() - 1) / 2) << read_file(dir / "m.csv");
    if (delayed.empty()) {
        // No host named: either no pair is slow, or the few that are share no host (a busy spell on one link).
        EXPECT_FALSE(names_a_host(matrix)) << matrix.stdout_text;
        EXPECT_TRUE(matrix.stdout_text.find("stands out") != std::string::npos) << matrix.stdout_text;
        return;
    }
    std::vector<std::string> slow_pairs;
    for (const std::string &node : nodes) {
        if (node != delayed) {
            slow_pairs.push_back(node < delayed ? node + "  " + delayed : delayed + "  " + node);
        }
    }
    EXPECT_NE(matrix.stdout_text.find("Outliers: " + std::to_string(slow_pairs.size()) + " of " +
                                      std::to_string(runs.size()) + " pairs"),
              std::string::npos)
        << matrix.stdout_text;
    for (const std::string &pair : slow_pairs) {
        EXPECT_NE(matrix.stdout_text.find(pair), std::string::npos) << pair;
    }
    const std::string most = "Stands out: host " + delayed + " (in " + std::to_string(slow_pairs.size()) + " of its " +
                             std::to_string(slow_pairs.size()) + " pairs)";
    EXPECT_NE(matrix.stdout_text.find(most), std::string::npos) << matrix.stdout_text;
}

INSTANTIATE_TEST_SUITE_P(Links, MatrixOnTheCluster,
                         testing::Values(SlowNode{"straight", ""}, SlowNode{"node3_delayed_1ms", "node3"}),
                         [](const testing::TestParamInfo<SlowNode> &info) { return std::string(info.param.name); });

// ---- The whole matrix as one MPI job (--engine job): one srun step in the allocation, or Hydra inside it.

struct JobWay {
    const char *name;
    bool srun;  // one srun step; else the build's own launcher inside the allocation
};

std::ostream &operator<<(std::ostream &out, const JobWay &w)
{
    return out << w.name;
}

class JobEngineOnTheCluster : public testing::TestWithParam<JobWay> {};

// Every pair of the nodes measured in its three windows by one job, the placement checked from the ranks' reports,
// the engine in the JSON.
TEST_P(JobEngineOnTheCluster, MeasuresEveryPairInOneJob)
{
    const JobWay way = GetParam();
    const ScratchDir dir(std::string("job-") + way.name);
    std::vector<std::string> argv{"salloc", "-N", std::to_string(cluster->nodes().size())};
    const std::vector<std::string> matrix = matrix_words({"--csv", dir / "m.csv", "--json", dir / "m.json"}, 3, "job");
    argv.insert(argv.end(), matrix.begin(), matrix.end());
    argv.push_back("--");
    if (way.srun) {
        argv.insert(argv.end(), {"srun", "--immediate=5", srun_mpi()});
    } else {
        argv.push_back(MPIEXEC);
        if (kFamily == "openmpi") {
            argv.insert(argv.end(), {"--allow-run-as-root", "--bind-to", "none"});
        }
    }
    const std::vector<std::string> command = cluster->on_head(argv);
    const Finished done = Child(command, 180s, nullptr, dir.path()).wait();
    ASSERT_FALSE(done.timed_out()) << words(command) << "\n" << done.stderr_text;
    ASSERT_EQ(done.exit_code, 0) << words(command) << "\n" << done.stdout_text << done.stderr_text;
    EXPECT_NE(done.stderr_text.find("in one job of " + std::to_string(cluster->nodes().size()) + " ranks"),
              std::string::npos)
        << done.stderr_text;
    const std::vector<std::string> nodes = cluster->nodes();
    const auto runs = runs_by_pair(dir / "m.csv");
    EXPECT_EQ(runs.size(), nodes.size() * (nodes.size() - 1) / 2) << read_file(dir / "m.csv");
    for (const auto &[pair, count] : runs) {
        EXPECT_EQ(count, 3) << pair;
    }
    const nlohmann::json json = nlohmann::json::parse(read_file(dir / "m.json"), nullptr, false);
    ASSERT_TRUE(json.is_object()) << read_file(dir / "m.json");
    EXPECT_EQ(json["options"]["engine"], "job");
}

INSTANTIATE_TEST_SUITE_P(Ways, JobEngineOnTheCluster, testing::Values(JobWay{"srun", true}, JobWay{"launcher", false}),
                         [](const testing::TestParamInfo<JobWay> &info) { return std::string(info.param.name); });

// A node lost in the middle of the one job through srun (its processes killed): the job ends by itself, exit status 1,
// the windows measured before are kept, and --resume with --exclude NODE, in an allocation without it, measures every
// pair without it and leaves the earlier rows as they were.
TEST(JobEngineLostNode, KeepsTheWindowsAndResumeWithoutItCompletesTheRest)
{
    const ScratchDir dir("job-lost");
    const std::string csv = dir / "m.csv", lost = cluster->nodes().back();
    const std::vector<std::string> nodes = cluster->nodes();
    const int repeats = 100;  // 600 windows of 200 round trips: seconds, so that the node goes in the middle
    const auto in_allocation = [&](const std::vector<std::string> &options, const std::vector<std::string> &salloc) {
        std::vector<std::string> argv{"salloc", "--no-kill"};
        argv.insert(argv.end(), salloc.begin(), salloc.end());
        const std::vector<std::string> matrix = matrix_words(options, repeats, "job");
        argv.insert(argv.end(), matrix.begin(), matrix.end());
        argv.insert(argv.end(), {"--", "srun", "--immediate=5", srun_mpi()});
        return cluster->on_head(argv);
    };
    const std::vector<std::string> command = in_allocation({"--csv", csv}, {"-N", std::to_string(nodes.size())});
    Child matrix(command, 150s, nullptr, dir.path());
    const auto deadline = Clock::now() + 60s;
    while (csv_rows(csv).size() < 20 && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GE(csv_rows(csv).size(), 20u) << "twenty windows did not come within a minute";
    ASSERT_EQ(cluster->slurmd(lost, "stop").exit_code, 0);
    // The round's limit is the --timeout of 15 s; the bound here is far beyond it.
    const Finished stopped = matrix.wait();
    ASSERT_FALSE(stopped.timed_out()) << "the matrix did not end by itself\n" << stopped.stderr_text;
    EXPECT_EQ(stopped.exit_code, 1) << stopped.stdout_text << stopped.stderr_text;
    EXPECT_NE(stopped.stderr_text.find("latency-sweep: "), std::string::npos) << stopped.stderr_text;
    const std::vector<std::vector<std::string>> measured = csv_rows(csv);
    EXPECT_GE(measured.size(), 20u);
    EXPECT_LT(measured.size(), static_cast<std::size_t>(6 * repeats)) << "every window measured after the loss";
    ASSERT_EQ(cluster->slurmd(lost, "start").exit_code, 0);

    const std::vector<std::string> resume =
        in_allocation({"--resume", csv, "--exclude", lost}, {"-N", std::to_string(nodes.size() - 1), "-x", lost});
    const Finished resumed = Child(resume, 150s, nullptr, dir.path()).wait();
    ASSERT_FALSE(resumed.timed_out()) << resumed.stderr_text;
    EXPECT_EQ(resumed.exit_code, 0) << resumed.stdout_text << resumed.stderr_text;
    const std::vector<std::vector<std::string>> all = csv_rows(csv);
    ASSERT_GE(all.size(), measured.size());
    EXPECT_TRUE(std::equal(measured.begin(), measured.end(), all.begin())) << "the earlier runs changed";
    const auto runs = runs_by_pair(csv);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            const auto found = runs.find(nodes[i] + "," + nodes[j]);
            const int count = found == runs.end() ? 0 : found->second;
            if (nodes[j] == lost) {
                EXPECT_LE(count, repeats) << nodes[i] << "," << nodes[j];
            } else {
                EXPECT_EQ(count, repeats) << nodes[i] << "," << nodes[j];
            }
        }
    }
}

// The shipped job script, submitted as a user submits it: its files land in the submit folder.
TEST(JobScript, LeavesTheMatrixItsFilesAndHeatmapInTheSubmitFolder)
{
    const ScratchDir dir("sbatch");
    // Submitted again, with MATRIX_RESUME naming the CSV of the job before, while a job of its matrix hangs.
    std::string name;  // matrix-J, J the last job
    Finished submitted;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        std::vector<std::string> command{"env", std::string("LATENCY_SWEEP=") + LATENCY_SWEEP_BIN,
                                         "SRUN_OPTIONS=" + srun_mpi(),
                                         "MATRIX_OPTIONS=--loop 200 --timeout 20 --repeats 3"};
        if (!name.empty()) {
            command.push_back("MATRIX_RESUME=" + (dir / (name + ".csv")).string());
        }
        command.insert(command.end(), {"sbatch", "--wait", "--time=5",
                                       "--nodes=" + std::to_string(cluster->nodes().size()), MATRIX_SBATCH});
        submitted = Child(cluster->on_head(command), 180s, nullptr, dir.path()).wait();
        ASSERT_FALSE(submitted.timed_out()) << words(command) << "\n" << submitted.stderr_text;
        std::smatch id;
        ASSERT_TRUE(std::regex_search(submitted.stdout_text, id, std::regex("Submitted batch job ([0-9]+)")))
            << submitted.stdout_text;
        name = "matrix-" + id[1].str();
        const std::string job_output = read_file(dir / (name + ".out"));
        if (attempt == kTries || !stopped_at_a_hang({.exit_code = submitted.exit_code, .stderr_text = job_output})) {
            break;
        }
        std::cout << "a job of the matrix did not end (try " << attempt << " of " << kTries
                  << "), the script is submitted again with MATRIX_RESUME:\n"
                  << job_output;
    }
    EXPECT_EQ(submitted.exit_code, 0) << submitted.stderr_text << read_file(dir / (name + ".out"));

    const std::string output = read_file(dir / (name + ".out"));
    EXPECT_NE(output.find("Median one-way latency"), std::string::npos) << output;
    EXPECT_NE(output.find("exit status 0"), std::string::npos) << output;
    const std::vector<std::string> nodes = cluster->nodes();
    EXPECT_EQ(lines_of(read_file(dir / (name + ".hosts"))), nodes);
    const auto runs = runs_by_pair(dir / (name + ".csv"));
    EXPECT_EQ(runs.size(), nodes.size() * (nodes.size() - 1) / 2) << read_file(dir / (name + ".csv"));
    for (const auto &[pair, count] : runs) {
        EXPECT_EQ(count, 3) << pair;
    }
    const nlohmann::json json = nlohmann::json::parse(read_file(dir / (name + ".json")), nullptr, false);
    ASSERT_TRUE(json.is_object()) << read_file(dir / (name + ".json"));
    EXPECT_EQ(json["pairs"].size(), runs.size()) << json.dump();
    EXPECT_EQ(json["runs"].size(), 3 * runs.size());
    EXPECT_NE(read_file(dir / (name + ".svg")).find("<svg"), std::string::npos);
}

// ---- A node lost in the middle of a matrix.

TEST(LostNode, IsReportedItsPairsLeftOutAndResumeMeasuresExactlyThem)
{
    const ScratchDir dir("lost");
    const std::string csv = dir / "lost.csv", lost = cluster->nodes().back();
    // Pair by pair (--sequential), so that the node is lost while the first pair is measured, before any pair
    // of its own starts.
    const std::vector<std::string> command =
        matrix_command({"--sequential", "--csv", csv, "--json", dir / "lost.json"});
    Child matrix(command, 150s, nullptr, dir.path());
    const auto deadline = Clock::now() + 60s;
    while (csv_rows(csv).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(csv_rows(csv).empty()) << "no run completed within a minute";
    ASSERT_EQ(cluster->slurmd(lost, "stop").exit_code, 0);
    // Each launch onto the lost node fails within srun's message timeout (5 s here), and every job within the
    // tool's --timeout; the bound here is far beyond both.
    const Finished stopped = finish_matrix(matrix.wait(), command, csv, dir);
    ASSERT_FALSE(stopped.timed_out()) << "the matrix did not end by itself\n" << stopped.stderr_text;
    EXPECT_EQ(stopped.exit_code, 1) << stopped.stdout_text << stopped.stderr_text;

    const std::vector<std::string> nodes = cluster->nodes();
    std::map<std::string, int> expected;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            if (nodes[j] != lost) {
                expected[nodes[i] + "," + nodes[j]] = 3;
            }
        }
    }
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const std::string message = "hosts " + nodes[i] + " and " + lost + " cannot be placed, not measured";
        EXPECT_NE(stopped.stderr_text.find(message), std::string::npos) << stopped.stderr_text;
    }
    EXPECT_NE(stopped.stderr_text.find("failed on node " + lost), std::string::npos) << stopped.stderr_text;
    // srun's own exit status (233), not a signal that nothing sent.
    EXPECT_EQ(stopped.stderr_text.find("killed by signal"), std::string::npos) << stopped.stderr_text;
    const std::vector<std::vector<std::string>> measured = csv_rows(csv);
    EXPECT_EQ(runs_by_pair(csv), expected) << read_file(csv);
    const nlohmann::json json = nlohmann::json::parse(read_file(dir / "lost.json"), nullptr, false);
    ASSERT_TRUE(json.is_object()) << read_file(dir / "lost.json");
    EXPECT_EQ(json["runs"].size(), measured.size());
    ASSERT_EQ(json["unplaced"].size(), nodes.size() - 1) << json["unplaced"].dump();
    for (const auto &pair : json["unplaced"]) {
        EXPECT_EQ(pair["b"], lost) << pair.dump();
    }

    // The node back, a new allocation: only the missing pairs are measured, added to the same file.
    ASSERT_EQ(cluster->slurmd(lost, "start").exit_code, 0);
    const std::vector<std::string> resume = matrix_command({"--resume", csv});
    const Finished resumed = finish_matrix(Child(resume, 150s, nullptr, dir.path()).wait(), resume, csv, dir);
    ASSERT_FALSE(resumed.timed_out()) << resumed.stderr_text;
    EXPECT_EQ(resumed.exit_code, 0) << resumed.stdout_text << resumed.stderr_text;
    const std::size_t pairs = nodes.size() * (nodes.size() - 1) / 2;
    EXPECT_NE(resumed.stderr_text.find(std::to_string(expected.size()) + " of " + std::to_string(pairs) +
                                       " pairs complete in " + csv + "; " +
                                       std::to_string(3 * (pairs - expected.size())) + " runs to go"),
              std::string::npos)
        << resumed.stderr_text;
    const std::vector<std::vector<std::string>> all = csv_rows(csv);
    ASSERT_GE(all.size(), measured.size());
    EXPECT_TRUE(std::equal(measured.begin(), measured.end(), all.begin())) << "the earlier runs changed";
    for (const auto &[pair, count] : runs_by_pair(csv)) {
        EXPECT_EQ(count, 3) << pair;
    }
    EXPECT_EQ(runs_by_pair(csv).size(), pairs) << read_file(csv);
}

// ---- Pairs at once: the matrix with --concurrent all on a cluster of twelve (`cluster_test --nodes 12`), every
// node in one pair each round, each pair its own job: its own srun step in one allocation, or its own run of the
// library's launcher started on the head, which starts the ranks on the nodes over the cluster's ssh stand-in.

struct Way {
    const char *name;
    bool srun;
};

std::ostream &operator<<(std::ostream &out, const Way &w)
{
    return out << w.name;
}

// The library's launcher on the cluster's nodes, over the ssh stand-in: TCP on the hosts' link (on_head's
// environment), and Open MPI told not to bind, as it would bind every node's rank to this machine's first CPU.
std::vector<std::string> plain_launcher()
{
    if (kFamily == "mpich") {
        return {
            MPIEXEC, "-launcher", "ssh", "-launcher-exec", cluster->field("ssh"), "-iface", cluster->field("iface")};
    }
    return {MPIEXEC, "--mca", "plm_rsh_agent", cluster->field("ssh"), "--bind-to", "none"};
}

std::vector<std::string> concurrent_matrix(const Way &way, const std::vector<std::string> &options)
{
    std::vector<std::string> argv = options;
    argv.insert(argv.begin(), {"--concurrent", "all"});
    if (way.srun) {
        return matrix_command(argv, 2);
    }
    std::vector<std::string> line = matrix_words(argv, 2);
    const std::vector<std::string> launcher = plain_launcher();
    line.push_back("--");
    line.insert(line.end(), launcher.begin(), launcher.end());
    return cluster->on_head(line);
}

// A concurrent matrix measured afresh (its files removed) while a job of it hangs, at most kTries times.
Finished measure_afresh(const std::vector<std::string> &command, const std::vector<std::string> &files,
                        const ScratchDir &dir)
{
    Finished done;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        for (const std::string &file : files) {
            fs::remove(file);
        }
        done = Child(command, 240s, nullptr, dir.path()).wait();
        if (!stopped_at_a_hang(done)) {
            break;
        }
        std::cout << "a job of the matrix did not end (try " << attempt << " of " << kTries << "), measured afresh:\n"
                  << done.stderr_text;
    }
    return done;
}

// The runs of a matrix's JSON by (pass, round), each as "a,b".
std::map<std::pair<int, int>, std::vector<std::string>> runs_by_round(const nlohmann::json &json)
{
    std::map<std::pair<int, int>, std::vector<std::string>> rounds;
    for (const auto &run : json["runs"]) {
        rounds[{run["pass"].get<int>(), run["round"].get<int>()}].push_back(run["a"].get<std::string>() + "," +
                                                                            run["b"].get<std::string>());
    }
    return rounds;
}

class ConcurrentMatrix : public testing::TestWithParam<Way> {};

TEST_P(ConcurrentMatrix, MeetsEveryPairOncePerPassInRoundsOfDisjointPairs)
{
    const ScratchDir dir("concurrent");
    const std::vector<std::string> nodes = cluster->nodes();
    const std::size_t n = nodes.size(), pairs = n * (n - 1) / 2, rounds = n % 2 ? n : n - 1;
    const std::vector<std::string> command =
        concurrent_matrix(GetParam(), {"--csv", dir / "m.csv", "--json", dir / "m.json"});
    const Finished matrix = measure_afresh(command, {dir / "m.csv", dir / "m.json"}, dir);
    ASSERT_FALSE(matrix.timed_out()) << words(command) << "\n" << matrix.stderr_text;
    ASSERT_EQ(matrix.exit_code, 0) << words(command) << "\n" << matrix.stdout_text << matrix.stderr_text;
    std::cout << matrix.stdout_text;
    const std::string announced = std::to_string(pairs) + " pairs of " + std::to_string(n) +
                                  " hosts: " + std::to_string(2 * pairs) + " runs in " + std::to_string(2 * rounds) +
                                  " rounds of up to " + std::to_string(n / 2) + " pairs at once";
    EXPECT_NE(matrix.stderr_text.find(announced), std::string::npos) << matrix.stderr_text;
    EXPECT_NE(
        matrix.stderr_text.find("round " + std::to_string(2 * rounds) + "/" + std::to_string(2 * rounds) + " done"),
        std::string::npos)
        << matrix.stderr_text;

    const nlohmann::json json = nlohmann::json::parse(read_file(dir / "m.json"), nullptr, false);
    ASSERT_TRUE(json.is_object()) << read_file(dir / "m.json");
    EXPECT_EQ(json["options"]["concurrent"], n / 2);
    std::map<int, std::multiset<std::string>> met;  // by pass
    const auto by_round = runs_by_round(json);
    EXPECT_EQ(by_round.size(), 2 * rounds);
    for (const auto &[when, round] : by_round) {
        std::set<std::string> used;
        for (const std::string &pair : round) {
            met[when.first].insert(pair);
            const std::string a = pair.substr(0, pair.find(',')), b = pair.substr(pair.find(',') + 1);
            EXPECT_TRUE(used.insert(a).second && used.insert(b).second)
                << "a host twice in pass " << when.first << ", round " << when.second;
        }
        EXPECT_LE(round.size(), n / 2);
    }
    ASSERT_EQ(met.size(), 2u);
    for (const auto &[pass, pairs_met] : met) {
        EXPECT_EQ(pairs_met.size(), pairs) << "pass " << pass;
        EXPECT_EQ(std::set<std::string>(pairs_met.begin(), pairs_met.end()).size(), pairs)
            << "a pair twice in pass " << pass;
    }
}

// With one node's link 1 ms slower each way, its pairs, measured beside five others each round, are the outliers
// and it is named. Of 66 pairs only 11 are slow, so the median of all is a fast pair's, about 8 us over TCP here,
// and the slow pairs exceed it by some 14000%; fast pairs at once spread up to +64% (busy spells of the hosts'
// CPUs), hence a threshold of 500%.
TEST_P(ConcurrentMatrix, NamesTheDelayedHost)
{
    const std::vector<std::string> nodes = cluster->nodes();
    // The figures hold only while each host's ranks have a CPU of their own (and this process one more): on two
    // CPUs twelve hosts' ranks share them, every pair takes 4 to 12 ms, and the delayed host's 1 ms is lost in that.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    const int cpus = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 0;
    if (cpus < static_cast<int>(nodes.size()) + 1) {
        GTEST_SKIP() << "needs a CPU for each of the " << nodes.size() << " test hosts and one more; this process "
                     << "may use " << cpus;
    }
    const ScratchDir dir("concurrent-delay");
    const std::string delayed = nodes[nodes.size() / 2 - 1];
    ASSERT_EQ(cluster->delay(1, delayed).exit_code, 0);
    const std::vector<std::string> command =
        concurrent_matrix(GetParam(), {"--threshold", "500%", "--csv", dir / "m.csv"});
    const Finished matrix = measure_afresh(command, {dir / "m.csv"}, dir);
    EXPECT_EQ(cluster->delay(0, delayed).exit_code, 0);
    ASSERT_FALSE(matrix.timed_out()) << words(command) << "\n" << matrix.stderr_text;
    ASSERT_EQ(matrix.exit_code, 0) << words(command) << "\n" << matrix.stdout_text << matrix.stderr_text;
    std::cout << matrix.stdout_text;
    const std::string others = std::to_string(nodes.size() - 1);
    EXPECT_NE(matrix.stdout_text.find("Outliers: " + others + " of " +
                                      std::to_string(nodes.size() * (nodes.size() - 1) / 2) + " pairs"),
              std::string::npos)
        << matrix.stdout_text;
    EXPECT_NE(
        matrix.stdout_text.find("Stands out: host " + delayed + " (in " + others + " of its " + others + " pairs)"),
        std::string::npos)
        << matrix.stdout_text;
}

INSTANTIATE_TEST_SUITE_P(Ways, ConcurrentMatrix, testing::Values(Way{"srun", true}, Way{"launcher", false}),
                         [](const testing::TestParamInfo<Way> &info) { return std::string(info.param.name); });

// The last node lost in the middle of the second pass: the pair it was in fails alone, the other pairs of that
// round are measured, the matrix stops after the round, and once the node is back --resume measures exactly what
// is left. A job that hangs elsewhere (MPICH over TCP, above) spoils the round: the whole is measured again.
TEST(ConcurrentMatrixLostNode, LeavesItsRoundMeasuredAndResumeCompletesTheRest)
{
    const ScratchDir dir("concurrent-lost");
    const std::vector<std::string> nodes = cluster->nodes();
    const std::size_t n = nodes.size(), pairs = n * (n - 1) / 2, at_once = n / 2;
    const std::string lost = nodes.back(), csv = dir / "m.csv", json_path = dir / "m.json";
    const std::vector<std::string> command = concurrent_matrix(Way{"srun", true}, {"--csv", csv, "--json", json_path});
    Finished stopped;
    nlohmann::json json;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        fs::remove(csv);
        fs::remove(json_path);
        Child matrix(command, 240s, nullptr, dir.path());
        // Two rounds into the second pass: no placement check is left, so the lost node's pair fails as a run.
        const auto deadline = Clock::now() + 120s;
        while (csv_rows(csv).size() < pairs + 2 * at_once && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(csv_rows(csv).size(), pairs + 2 * at_once) << "the matrix did not get into its second pass";
        ASSERT_EQ(cluster->slurmd(lost, "stop").exit_code, 0);
        stopped = matrix.wait();
        json = nlohmann::json::parse(read_file(json_path), nullptr, false);
        ASSERT_TRUE(json.is_object()) << read_file(json_path);
        const bool only_the_lost_node =
            json["failed"].size() == 1 && (json["failed"][0]["a"] == lost || json["failed"][0]["b"] == lost);
        if (only_the_lost_node || attempt == kTries) {
            break;
        }
        std::cout << "another pair failed too (try " << attempt << " of " << kTries << "), measured afresh:\n"
                  << stopped.stderr_text;
        ASSERT_EQ(cluster->slurmd(lost, "start").exit_code, 0);
    }
    ASSERT_FALSE(stopped.timed_out()) << "the matrix did not end by itself\n" << stopped.stderr_text;
    EXPECT_EQ(stopped.exit_code, 1) << stopped.stdout_text << stopped.stderr_text;
    ASSERT_EQ(json["failed"].size(), 1u) << json["failed"].dump();
    const nlohmann::json &failed = json["failed"][0];
    EXPECT_TRUE(failed["a"] == lost || failed["b"] == lost) << failed.dump();
    EXPECT_EQ(failed["pass"], 2) << failed.dump();
    const int round = failed["round"].get<int>();
    const auto by_round = runs_by_round(json);
    const auto measured_with_it = by_round.find({2, round});
    ASSERT_NE(measured_with_it, by_round.end()) << "none of the round's other pairs was measured";
    EXPECT_EQ(measured_with_it->second.size(), at_once - 1) << "the round's other pairs";
    for (const std::string &pair : measured_with_it->second) {
        EXPECT_EQ(pair.find(lost), std::string::npos) << pair;
    }
    EXPECT_EQ(std::prev(by_round.end())->first, std::make_pair(2, round)) << "a round ran after the failed one";
    const std::vector<std::vector<std::string>> measured = csv_rows(csv);
    EXPECT_EQ(measured.size(), json["runs"].size());
    EXPECT_EQ(measured.size(), pairs + (round - 1) * at_once + at_once - 1);

    ASSERT_EQ(cluster->slurmd(lost, "start").exit_code, 0);
    const std::vector<std::string> resume = with_resume(command, csv);
    const Finished resumed = finish_matrix(Child(resume, 240s, nullptr, dir.path()).wait(), resume, csv, dir);
    ASSERT_FALSE(resumed.timed_out()) << resumed.stderr_text;
    EXPECT_EQ(resumed.exit_code, 0) << resumed.stdout_text << resumed.stderr_text;
    const std::size_t complete = measured.size() - pairs;
    EXPECT_NE(resumed.stderr_text.find(std::to_string(complete) + " of " + std::to_string(pairs) +
                                       " pairs complete in " + csv + "; " +
                                       std::to_string(2 * pairs - measured.size()) + " runs to go"),
              std::string::npos)
        << resumed.stderr_text;
    const std::vector<std::vector<std::string>> all = csv_rows(csv);
    ASSERT_GE(all.size(), measured.size());
    EXPECT_TRUE(std::equal(measured.begin(), measured.end(), all.begin())) << "the earlier runs changed";
    const auto runs = runs_by_pair(csv);
    EXPECT_EQ(runs.size(), pairs);
    for (const auto &[pair, count] : runs) {
        EXPECT_EQ(count, 2) << pair;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // --nodes N: the cluster's compute hosts (4 when not given).
    int nodes = 4;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--nodes") {
            nodes = std::atoi(argv[i + 1]);
        }
    }
    const std::string name = "sl" + std::to_string(getpid());  // unique to this run
    Cluster made(name, nodes);
    cluster = &made;
    return host_test::run_all_tests_on(
        "the Slurm test cluster",
        [&] {
            const Clock::time_point started = Clock::now();
            Finished up = made.up();
            if (up.exit_code == 0) {
                std::cout << "the Slurm test cluster " << name << " came up in "
                          << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
            }
            return up;
        },
        [&] {
            const Clock::time_point stopping = Clock::now();
            Finished down = made.down();
            if (down.exit_code == 0) {
                std::cout << "and went down in " << std::chrono::duration<double>(Clock::now() - stopping).count()
                          << " s\n";
            }
            return down;
        });
}
