/*
 * Measures the latency of every unordered pair of nodes that a resumed CSV does not already hold.
 * run_matrix works out the missing pairs, checks the programs and the launcher, opens the files
 * and lets MatrixRun do the measuring. MatrixRun checks a pair's placement before its repeats and
 * passes each completed or unplaceable pair to a callback, which updates both the lists in memory
 * and MatrixFiles. The table, the outlier report and the heatmap are made from those lists at the
 * end.
 */
#include "matrix.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "csv.hpp"
#include "heatmap.hpp"
#include "interrupt.hpp"
#include "json_file.hpp"
#include "matrix_record.hpp"
#include "matrix_table.hpp"
#include "node_list.hpp"
#include "outliers.hpp"
#include "placement_probe.hpp"
#include "runner.hpp"
#include "sweep.hpp"
#include "terminal.hpp"

namespace sweep {
namespace {

using NodePair = std::pair<std::string, std::string>;

std::string noun(NodeKind kind) { return kind == NodeKind::core ? "core" : "host"; }

std::string pair_name(NodeKind kind, const NodePair &pair)
{
    return fmt::format("{}s {} and {}", noun(kind), pair.first, pair.second);
}

// The rankfile Open MPI's core placement names: one file for the whole matrix, rewritten for each pair.
class Rankfile {
public:
    // mkstemp creates the file as well as the name, so no other process can take the name. An
    // empty path_ tells the destructor that there is nothing to remove.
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
    // A copy would share the path, and the first of the two to be destroyed would delete the file
    // under the other.
    Rankfile(const Rankfile &) = delete;
    Rankfile &operator=(const Rankfile &) = delete;

    const std::string &path() const { return path_; }
    // Truncation drops the previous pair's text. The temporary stream closes at the end of the
    // statement, so the text is written out before a launcher is started on the file.
    void write(const std::string &text) const { std::ofstream(path_, std::ios::trunc) << text; }

private:
    std::string path_;
};

// The earlier pairs kept from the resumed file: those of this matrix's nodes at this size.
std::vector<PairRecord> resumed_pairs(const MatrixSettings &settings)
{
    std::vector<PairRecord> kept;
    if (settings.resume_path.empty()) {
        return kept;
    }
    const auto is_node = [&](const std::string &node) {
        return std::find(settings.nodes.begin(), settings.nodes.end(), node) != settings.nodes.end();
    };
    for (PairRecord &record : read_matrix_csv(settings.resume_path)) {
        // A row counts only if its size matches and both its ends are in the present node list:
        // resuming at 8 B skips rows measured at 1024 B. Moving is fine because the records belong
        // to a temporary vector that lives just for this loop.
        if (record.size == settings.size && is_node(record.a) && is_node(record.b)) {
            kept.push_back(std::move(record));
        }
    }
    return kept;
}

nlohmann::json options_json(const MatrixSettings &settings)
{
    // An unset loop is recorded as "auto", not as the count chosen later; that count is kept in
    // each pair's record.
    return {{"kind", noun(settings.kind)},
            {"nodes", settings.nodes},
            {"size", settings.size},
            {"repeats", settings.repeats},
            {"loop", settings.loop ? nlohmann::json(*settings.loop) : nlohmann::json("auto")},
            {"skip", settings.skip},
            {"threshold", settings.threshold},
            {"latency", settings.latency},
            {"resume", settings.resume_path}};
}

// The files every completed pair goes to at once, so an interrupted matrix leaves them valid.
class MatrixFiles {
public:
    MatrixFiles(const MatrixSettings &settings, const std::vector<PairRecord> &resumed,
                const std::string &launcher_version)
    {
        // With no CSV path given, new pairs go to the resumed file itself.
        std::string csv_path = settings.csv_path.empty() ? settings.resume_path : settings.csv_path;
        if (!csv_path.empty()) {
            // The resumed file already holds the earlier pairs, so writing them again would
            // duplicate them. A different CSV file gets a copy of them first and so is complete by
            // itself. The two paths are compared as text.
            const bool continues_resumed = csv_path == settings.resume_path;
            csv_ = std::make_unique<CsvWriter>(csv_path, matrix_csv_header(), continues_resumed);
            if (!continues_resumed) {
                for (const PairRecord &record : resumed) {
                    add_csv(record);
                }
            }
        }
        if (!settings.json_path.empty()) {
            // The JSON document starts with the resumed pairs in it, because add() later brings
            // only newly measured ones.
            nlohmann::json pairs = nlohmann::json::array();
            for (const PairRecord &record : resumed) {
                pairs.push_back(to_json(record));
            }
            json_ = std::make_unique<JsonFile>(settings.json_path,
                                               nlohmann::json{{"tool", "latency-sweep matrix"},
                                                              {"date", utc_timestamp()},
                                                              {"host", host_name()},
                                                              {"launcher", settings.launcher},
                                                              {"launcher_version", launcher_version},
                                                              {"options", options_json(settings)},
                                                              {"pairs", pairs},
                                                              {"unplaced", nlohmann::json::array()}});
        }
    }

    void add(const PairRecord &record)
    {
        add_csv(record);
        if (json_) {
            json_->append("pairs", to_json(record));
        }
    }

    // Unplaced pairs go to the JSON file only. The CSV gets no row for them, so a later run
    // resumed from it tries them again.
    void add_unplaced(const NodePair &pair, const std::string &why)
    {
        if (json_) {
            json_->append("unplaced", {{"a", pair.first}, {"b", pair.second}, {"why", why}});
        }
    }

private:
    void add_csv(const PairRecord &record)
    {
        if (csv_) {
            for (const auto &row : to_csv_rows(record)) {
                csv_->row(row);
            }
        }
    }

    std::unique_ptr<CsvWriter> csv_;
    std::unique_ptr<JsonFile> json_;
};

// What the measuring loop ended with.
enum class Ending { done, failed, interrupted };

// Keeps what must last from pair to pair: the rankfile and the loop count. It holds references to
// the settings and the error stream, so both must outlive it.
class MatrixRun {
public:
    MatrixRun(const MatrixSettings &settings, LauncherFamily family, std::ostream &err)
        : settings_(settings), family_(family), err_(err)
    {
    }

    // Measures the pairs in turn; `record` gets each completed one.
    template <typename Record, typename Unplaced>
    Ending measure(const std::vector<NodePair> &pairs, Record record, Unplaced unplaced)
    {
        // One step for the placement check and one for each repeat: 10 pairs with 3 repeats make
        // 40 steps.
        const std::size_t steps_per_pair = static_cast<std::size_t>(settings_.repeats) + 1;
        Progress progress(err_, pairs.size() * steps_per_pair, is_terminal(2));
        std::size_t step = 0;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const NodePair &pair = pairs[k];
            const std::string where = fmt::format("pair {}/{} ({}, {})", k + 1, pairs.size(), pair.first, pair.second);
            progress.show(where + ", placement", step);
            const PairJob job = pair_job(pair);
            const std::string problem = check_placement(family_, settings_.kind, job, settings_.where,
                                                        settings_.timeout);
            ++step;
            // Tested before `problem`, since an interrupt can also make the probe fail, and the
            // pair would then be recorded as one that cannot be placed.
            if (interrupt::requested()) {
                progress.clear();
                return Ending::interrupted;
            }
            if (!problem.empty()) {
                progress.clear();
                err_ << fmt::format("latency-sweep: {} cannot be placed, not measured: {}\n", pair_name(settings_.kind, pair),
                                    problem);
                unplaced(pair, problem);
                // The placement step is already counted, so only the repeats are skipped: 3 of the
                // 4 steps when there are 3 repeats.
                step += steps_per_pair - 1;
                continue;
            }
            // Filled run by run but handed to `record` only after the last repeat, so a pair cut
            // off halfway leaves no partial entry in the files.
            PairRecord measured{pair.first, pair.second, settings_.size, 0, {}};
            for (int run = 1; run <= settings_.repeats; ++run) {
                progress.show(fmt::format("{}, run {}/{}", where, run, settings_.repeats), step);
                const JobResult result = run_benchmark(job);
                ++step;
                if (result.status == JobStatus::interrupted || interrupt::requested()) {
                    progress.clear();
                    return Ending::interrupted;
                }
                // A failed benchmark run ends the whole matrix, whereas a placement problem costs
                // only its own pair.
                if (!result.ok()) {
                    progress.clear();
                    err_ << "latency-sweep: " << result.message(pair_name(settings_.kind, pair)) << '\n';
                    return Ending::failed;
                }
                // Read after the run, because the first call of run_benchmark may have only just
                // chosen the loop count.
                measured.loop = loop_;
                measured.latencies_us.push_back(result.latency_us);
            }
            record(measured);
        }
        progress.clear();
        return Ending::done;
    }

private:
    // Builds the command up to the program: the launcher's words, its preflags, then the placement
    // words. It also rewrites the shared rankfile, so a job is good only until the next call and
    // must be run before another pair's job is built. The placement is used without a test because
    // run_matrix has already found that this family can place ranks.
    PairJob pair_job(const NodePair &pair) const
    {
        const std::optional<Placement> placement =
            place_pair(family_, settings_.kind, pair.first, pair.second, rankfile_.path());
        if (!placement->rankfile.empty()) {
            rankfile_.write(placement->rankfile);
        }
        PairJob job{settings_.launcher, pair.first, pair.second};
        const bool as_root = geteuid() == 0;
        for (const std::string &word : launcher_preflags(family_, as_root)) {
            job.words.push_back(word);
        }
        job.words.insert(job.words.end(), placement->words.begin(), placement->words.end());
        return job;
    }

    // Puts the benchmark and its arguments behind the placement words, the same words the probe
    // was started with, so both are placed alike.
    JobResult run_job_with_loop(const PairJob &job, std::int64_t loop) const
    {
        JobSpec spec;
        spec.argv = job.words;
        spec.argv.push_back(settings_.latency);
        for (const std::string &arg : benchmark_args(loop, settings_.size, settings_.skip)) {
            spec.argv.push_back(arg);
        }
        spec.expected_size = settings_.size;
        spec.timeout = settings_.timeout;
        return run_job(spec);
    }

    // --loop auto: a short first run on the first pair measured sets the loop for every pair, so that all
    // pairs are measured alike.
    JobResult run_benchmark(const PairJob &job)
    {
        // A loop count given by the user is taken as it is, and no trial runs.
        if (loop_ == 0 && settings_.loop) {
            loop_ = *settings_.loop;
        }
        if (loop_ == 0) {
            constexpr std::int64_t trial_loop = 200;
            const JobResult trial = run_job_with_loop(job, trial_loop);
            if (!trial.ok()) {
                // The failed trial is returned as the run's own result, and measure() stops on it;
                // loop_ stays 0.
                return trial;
            }
            // Twice the one-way latency is a round trip: a trial of 1.5 us gives 3.0 us for
            // loop_for_window to fit into the window. The trial's latency is used for nothing else
            // and does not enter the record.
            loop_ = loop_for_window(2.0 * trial.latency_us, settings_.window);
        }
        return run_job_with_loop(job, loop_);
    }

    const MatrixSettings &settings_;
    LauncherFamily family_;
    std::ostream &err_;
    Rankfile rankfile_;
    // 0 means not chosen yet; once set, it stays the same for the rest of the matrix.
    std::int64_t loop_ = 0;
};

void report(const MatrixSettings &settings, const std::vector<PairRecord> &pairs,
            const std::vector<NodePair> &unplaced, std::ostream &out)
{
    out << fmt::format("Median one-way latency in microseconds, {} B, by pair of {}s (x: could not be placed)\n",
                       settings.size, noun(settings.kind));
    out << format_matrix_table(settings.nodes, pairs, unplaced);
    if (!pairs.empty()) {
        out << '\n' << format_outlier_report(find_outliers(pairs, settings.threshold), noun(settings.kind));
    }
}

}  // namespace

int run_matrix(const MatrixSettings &settings, std::ostream &out, std::ostream &err)
{
    // Comes first, so that an interrupt during the setup is noticed too.
    interrupt::install();
    std::vector<PairRecord> pairs;
    try {
        pairs = resumed_pairs(settings);
    } catch (const InputError &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }
    std::vector<NodePair> todo;
    // Only pairs without an earlier record are left to measure, in the order unordered_pairs gives
    // them.
    for (const NodePair &pair : unordered_pairs(settings.nodes)) {
        if (find_pair(pairs, pair.first, pair.second) == nullptr) {
            todo.push_back(pair);
        }
    }
    if (!settings.resume_path.empty()) {
        // With 4 nodes there are 6 pairs; if 2 were kept, this says 2 of 6 are there and 4 are to
        // measure.
        err << fmt::format("latency-sweep: {} of {} pairs already in {}, {} to measure\n", pairs.size(),
                           pairs.size() + todo.size(), settings.resume_path, todo.size());
    }

    LauncherIdentity launcher;
    // When every pair was resumed, no program is checked and no launcher is asked for its version:
    // the report and the heatmap can be made again without them, and the launcher's identity keeps
    // its defaults.
    if (!todo.empty()) {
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

    // Opened after the launcher checks, so a refused launcher leaves the files untouched, and
    // before the measuring, so a file that cannot be opened costs no benchmark time.
    std::unique_ptr<MatrixFiles> files;
    try {
        files = std::make_unique<MatrixFiles>(settings, pairs, launcher.version_line);
    } catch (const std::exception &error) {
        err << "latency-sweep: " << error.what() << '\n';
        return 2;
    }

    std::vector<NodePair> unplaced;
    Ending ending = Ending::done;
    if (!todo.empty()) {
        MatrixRun run(settings, launcher.family, err);
        ending = run.measure(
            todo,
            [&](const PairRecord &record) {
                // The list in memory feeds the report and the heatmap, while the files get the
                // pair at once in case the run ends early.
                pairs.push_back(record);
                files->add(record);
            },
            [&](const NodePair &pair, const std::string &why) {
                unplaced.push_back(pair);
                files->add_unplaced(pair, why);
            });
    }

    // Printed after a failure or an interrupt as well, with the pairs gathered up to then.
    report(settings, pairs, unplaced, out);
    if (ending == Ending::interrupted) {
        err << "latency-sweep: interrupted; the completed pairs are in the files\n";
        return interrupt::exit_status;
    }
    if (ending == Ending::failed) {
        return 1;
    }
    // Reached only when the loop went through all pairs, though some may be unplaced. A drawing
    // failure sets the exit status ahead of those.
    if (!settings.heatmap_path.empty()) {
        const int drawn = draw_heatmap(settings.nodes, pairs, settings.heatmap_path, noun(settings.kind), err);
        if (drawn != 0) {
            return drawn;
        }
    }
    // Unplaced pairs give status 1 even though all the others were measured and written.
    return unplaced.empty() ? 0 : 1;
}

}  // namespace sweep
