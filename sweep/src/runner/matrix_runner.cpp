#include "runner/matrix_runner.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "files/csv.hpp"
#include "plot/heatmap.hpp"
#include "process/interrupt.hpp"
#include "files/json_file.hpp"
#include "files/matrix_record.hpp"
#include "export/matrix_table.hpp"
#include "cli/node_list.hpp"
#include "stats/outliers.hpp"
#include "launch/placement_probe.hpp"
#include "benchmark/benchmark_job.hpp"
#include "runner/sweep_runner.hpp"
#include "export/terminal.hpp"

namespace sweep {
namespace {

using NodePair = std::pair<std::string, std::string>;

std::string noun(NodeKind kind)
{
    return kind == NodeKind::core ? "core" : "host";
}

std::string pair_name(NodeKind kind, const PairRecord &pair)
{
    return fmt::format("{}s {} and {}", noun(kind), pair.a, pair.b);
}

// The rankfile Open MPI's core placement names: one file for the whole matrix, rewritten for each pair.
class Rankfile {
public:
    Rankfile()
    {
        char name[] = "/tmp/latency-sweep-rankfile-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
            path_ = name;
        }
    }
    ~Rankfile()
    {
        if (!path_.empty()) {
            std::remove(path_.c_str());
        }
    }
    Rankfile(const Rankfile &) = delete;
    Rankfile &operator=(const Rankfile &) = delete;

    const std::string &path() const { return path_; }
    void write(const std::string &text) const { std::ofstream(path_, std::ios::trunc) << text; }

private:
    std::string path_;
};

// Every pair of the matrix, with the runs the resumed file already has for it (those of this matrix's nodes at
// this size; a pair listed the other way round counts as the same pair).
std::vector<PairRecord> matrix_pairs(const MatrixSettings &settings)
{
    std::vector<PairRecord> pairs;
    for (const NodePair &pair : unordered_pairs(settings.nodes)) {
        pairs.push_back(PairRecord{pair.first, pair.second, settings.size, {}});
    }
    // A resumed file that is not there yet starts the matrix in it, so one command can be run until it is done.
    if (!settings.resume_path.empty() && std::filesystem::exists(settings.resume_path)) {
        for (const PairRecord &earlier : read_matrix_csv(settings.resume_path)) {
            if (earlier.size != settings.size) {
                continue;
            }
            for (PairRecord &pair : pairs) {
                if ((pair.a == earlier.a && pair.b == earlier.b) || (pair.a == earlier.b && pair.b == earlier.a)) {
                    pair.runs.insert(pair.runs.end(), earlier.runs.begin(), earlier.runs.end());
                }
            }
        }
    }
    return pairs;
}

nlohmann::json options_json(const MatrixSettings &settings)
{
    return {{"kind", noun(settings.kind)},
            {"nodes", settings.nodes},
            {"size", settings.size},
            {"repeats", settings.repeats},
            {"loop", settings.loop ? nlohmann::json(*settings.loop) : nlohmann::json("auto")},
            {"skip", settings.skip},
            {"threshold", settings.threshold},
            {"latency", settings.latency},
            {"resume", settings.resume_path},
            {"sequential", settings.sequential}};
}

// The files every run goes to as soon as it completes, so an interrupted matrix leaves them valid. The JSON
// document is rewritten whole (through a temporary file) at most once a second and at the end: a matrix of a few
// thousand pairs would otherwise write it thousands of times.
class MatrixFiles {
public:
    MatrixFiles(const MatrixSettings &settings, const std::vector<PairRecord> &pairs,
                const std::string &launcher_version)
        : json_path_(settings.json_path)
    {
        const std::string csv_path = settings.csv_path.empty() ? settings.resume_path : settings.csv_path;
        const bool continues_resumed = !csv_path.empty() && csv_path == settings.resume_path;
        if (!csv_path.empty()) {
            csv_ = std::make_unique<CsvWriter>(csv_path, matrix_csv_header(), continues_resumed);
        }
        document_ = {{"tool", "latency-sweep matrix"},
                     {"date", utc_timestamp()},
                     {"host", host_name()},
                     {"launcher", settings.launcher},
                     {"launcher_version", launcher_version},
                     {"options", options_json(settings)},
                     {"runs", nlohmann::json::array()},
                     {"unplaced", nlohmann::json::array()}};
        // Earlier runs go to a new file too, so that it holds the whole matrix.
        for (const PairRecord &pair : pairs) {
            for (std::size_t run = 0; run < pair.runs.size(); ++run) {
                if (csv_ && !continues_resumed) {
                    csv_->row(to_csv_row(pair, run));
                }
                document_["runs"].push_back(run_json(pair, run));
            }
        }
        save_json();
    }

    void add_run(const PairRecord &pair)
    {
        if (csv_) {
            csv_->row(to_csv_row(pair, pair.runs.size() - 1));
        }
        document_["runs"].push_back(run_json(pair, pair.runs.size() - 1));
        if (std::chrono::steady_clock::now() - saved_ >= std::chrono::seconds(1)) {
            save_json();
        }
    }

    void add_unplaced(const PairRecord &pair, const std::string &why)
    {
        document_["unplaced"].push_back({{"a", pair.a}, {"b", pair.b}, {"why", why}});
        save_json();
    }

    void finish(const std::vector<PairRecord> &pairs)
    {
        nlohmann::json summary = nlohmann::json::array();
        for (const PairRecord &pair : pairs) {
            if (!pair.runs.empty()) {
                summary.push_back(pair_json(pair));
            }
        }
        document_["pairs"] = summary;
        save_json();
    }

private:
    void save_json()
    {
        if (!json_path_.empty()) {
            const JsonFile written(json_path_, document_);
        }
        saved_ = std::chrono::steady_clock::now();
    }

    std::unique_ptr<CsvWriter> csv_;
    std::string json_path_;
    nlohmann::json document_;
    std::chrono::steady_clock::time_point saved_;
};

// What the measuring ended with.
enum class Ending { done, failed, interrupted };

// The order of the runs still to do, as indexes into the pairs: one run of every pair per pass, or each pair's
// runs back to back.
std::vector<std::size_t> run_order(const std::vector<PairRecord> &pairs, int repeats, bool sequential)
{
    std::vector<std::size_t> order;
    const auto missing = [&](std::size_t i) { return std::max(0, repeats - static_cast<int>(pairs[i].runs.size())); };
    if (sequential) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            order.insert(order.end(), static_cast<std::size_t>(missing(i)), i);
        }
        return order;
    }
    for (int pass = 0; pass < repeats; ++pass) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (missing(i) > pass) {
                order.push_back(i);
            }
        }
    }
    return order;
}

class MatrixRun {
public:
    MatrixRun(const MatrixSettings &settings, LauncherFamily family, MatrixFiles &files, std::ostream &err)
        : settings_(settings), family_(family), files_(files), err_(err)
    {
    }

    // Runs `order` over `pairs`, checking each pair's placement before its first run here; a pair that
    // cannot be placed gets no run and lands in `unplaced`.
    Ending measure(std::vector<PairRecord> &pairs, const std::vector<std::size_t> &order,
                   std::vector<NodePair> &unplaced)
    {
        std::vector<char> checked(pairs.size(), 0), placed(pairs.size(), 0), to_probe(pairs.size(), 0);
        for (std::size_t i : order) {
            to_probe[i] = 1;
        }
        const auto probes = static_cast<std::size_t>(std::count(to_probe.begin(), to_probe.end(), 1));
        Progress progress(err_, order.size() + probes, is_terminal(2));
        std::size_t step = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            PairRecord &pair = pairs[order[k]];
            const std::string where =
                fmt::format("run {}/{}: {} {} and {}", k + 1, order.size(), noun(settings_.kind), pair.a, pair.b);
            const PairJob job = pair_job(pair);
            if (!checked[order[k]]) {
                checked[order[k]] = 1;
                progress.show(where + ", placement", step++);
                const std::string problem =
                    check_placement(family_, settings_.kind, job, settings_.where, settings_.timeout);
                if (interrupt::requested()) {
                    progress.clear();
                    return Ending::interrupted;
                }
                placed[order[k]] = problem.empty();
                if (!problem.empty()) {
                    progress.clear();
                    err_ << fmt::format("latency-sweep: {} cannot be placed, not measured: {}\n",
                                        pair_name(settings_.kind, pair), problem);
                    unplaced.emplace_back(pair.a, pair.b);
                    files_.add_unplaced(pair, problem);
                }
            }
            if (!placed[order[k]]) {
                ++step;
                continue;
            }
            progress.show(where, step++);
            const JobResult result = run_benchmark(job);
            if (result.status == JobStatus::interrupted || interrupt::requested()) {
                progress.clear();
                return Ending::interrupted;
            }
            if (!result.ok()) {
                progress.clear();
                err_ << "latency-sweep: " << result.message(pair_name(settings_.kind, pair));
                return Ending::failed;
            }
            pair.runs.push_back(PairRun{loop_, result.latency_us});
            files_.add_run(pair);
        }
        progress.clear();
        return Ending::done;
    }

private:
    PairJob pair_job(const PairRecord &pair) const
    {
        const std::optional<Placement> placement =
            place_pair(family_, settings_.kind, pair.a, pair.b, rankfile_.path());
        if (!placement->rankfile.empty()) {
            rankfile_.write(placement->rankfile);
        }
        PairJob job{settings_.launcher, pair.a, pair.b, placement->rankfile};
        for (const std::string &word : launcher_preflags(family_, ::geteuid() == 0)) {
            job.words.push_back(word);
        }
        job.words.insert(job.words.end(), placement->words.begin(), placement->words.end());
        return job;
    }

    JobResult run_with_loop(const PairJob &job, std::int64_t loop) const
    {
        JobRequest request;
        request.argv = job.words;
        request.argv.push_back(settings_.latency);
        for (const std::string &arg : benchmark_args(loop, settings_.size, settings_.skip)) {
            request.argv.push_back(arg);
        }
        request.expected_size = settings_.size;
        request.timeout = settings_.timeout;
        return run_job(request);
    }

    // --loop auto: a short first run on the first pair measured sets the loop for every pair, so that all
    // pairs are measured alike.
    JobResult run_benchmark(const PairJob &job)
    {
        if (loop_ == 0 && settings_.loop) {
            loop_ = *settings_.loop;
        }
        if (loop_ == 0) {
            constexpr std::int64_t trial_loop = 200;
            const JobResult trial = run_with_loop(job, trial_loop);
            if (!trial.ok()) {
                return trial;
            }
            loop_ = loop_for_window(2.0 * trial.latency_us, settings_.window);
        }
        return run_with_loop(job, loop_);
    }

    const MatrixSettings &settings_;
    LauncherFamily family_;
    MatrixFiles &files_;
    std::ostream &err_;
    Rankfile rankfile_;
    std::int64_t loop_ = 0;
};

void report(const MatrixSettings &settings, const std::vector<PairRecord> &pairs, const std::vector<NodePair> &unplaced,
            std::ostream &out)
{
    std::vector<PairRecord> measured;
    std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(measured),
                 [](const PairRecord &pair) { return !pair.runs.empty(); });
    out << fmt::format("Median one-way latency in microseconds, {} B, by pair of {}s (x: could not be placed)\n",
                       settings.size, noun(settings.kind));
    out << format_matrix_table(settings.nodes, measured, unplaced);
    if (!measured.empty()) {
        out << '\n' << format_outlier_report(find_outliers(measured, settings.threshold), noun(settings.kind));
    }
}

}  // namespace

int run_matrix(const MatrixSettings &settings, std::ostream &out, std::ostream &err)
{
    interrupt::install();
    std::vector<PairRecord> pairs;
    try {
        pairs = matrix_pairs(settings);
    } catch (const InputError &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    const std::vector<std::size_t> order = run_order(pairs, settings.repeats, settings.sequential);
    if (!settings.resume_path.empty()) {
        const auto complete = std::count_if(pairs.begin(), pairs.end(), [&](const PairRecord &pair) {
            return static_cast<int>(pair.runs.size()) >= settings.repeats;
        });
        err << fmt::format("latency-sweep: {} of {} pairs complete in {}; {} runs to go\n", complete, pairs.size(),
                           settings.resume_path, order.size());
    }

    LauncherIdentity launcher;
    if (!order.empty()) {
        for (const std::string &program : {settings.latency, settings.where}) {
            if (::access(program.c_str(), X_OK) != 0) {
                err << fmt::format("latency-sweep: '{}' is not an executable file (see --latency)\n", program);
                return 2;
            }
        }
        launcher = identify_launcher(settings.launcher.front());
        if (!place_pair(launcher.family, settings.kind, "0", "1", "")) {
            err << fmt::format(
                "latency-sweep: cannot place ranks with {}: its --version output is that of none of MPICH's "
                "Hydra, Open MPI or Slurm's srun, the launchers whose placement this tool knows\n",
                settings.launcher.front());
            return 2;
        }
    }

    std::unique_ptr<MatrixFiles> files;
    try {
        files = std::make_unique<MatrixFiles>(settings, pairs, launcher.version_line);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    std::vector<NodePair> unplaced;
    Ending ending = Ending::done;
    if (!order.empty()) {
        MatrixRun run(settings, launcher.family, *files, err);
        ending = run.measure(pairs, order, unplaced);
    }
    files->finish(pairs);

    report(settings, pairs, unplaced, out);
    if (ending == Ending::interrupted) {
        err << "latency-sweep: interrupted; every completed run is in the files\n";
        return interrupt::exit_status;
    }
    if (ending == Ending::failed) {
        err << "latency-sweep: stopped; every completed run is in the files\n";
        return 1;
    }
    if (!settings.heatmap_path.empty()) {
        std::vector<PairRecord> measured;
        std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(measured),
                     [](const PairRecord &pair) { return !pair.runs.empty(); });
        const int drawn = draw_heatmap(settings.nodes, measured, settings.heatmap_path, noun(settings.kind), err);
        if (drawn != 0) {
            return drawn;
        }
    }
    return unplaced.empty() ? 0 : 1;
}

}  // namespace sweep
