#include "export/matrix_reporters.hpp"

#include "export/markdown.hpp"
#include "export/matrix_table.hpp"
#include "export/matrix_tails.hpp"
#include "files/context.hpp"
#include "files/csv.hpp"
#include "files/job_json.hpp"
#include "files/json_file.hpp"
#include "files/replace_file.hpp"
#include "process/interrupt.hpp"
#include "stats/noisy_nodes.hpp"
#include "stats/outliers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <unistd.h>

namespace sweep {

std::string journal_path(const std::string &json_path)
{
    return json_path + ".runs";
}

namespace {

// A number as the JSON library writes it (the shortest text that reads back as the same double).
std::string json_number(double value)
{
    return nlohmann::json(value).dump();
}

std::string json_string(const std::string &text)
{
    return json_text(nlohmann::json(text));
}

std::string levels_text(const JudgedPair &pair)
{
    return pair.levels.too_few ? std::string("too few runs to tell") : describe(pair.levels);
}

// The tail of the judged pair `k` (matrix --tails), or null.
const TailedPair *tail_of(const MatrixJudgement &judgement, std::size_t k)
{
    return judgement.tails && k < judgement.tails->pairs.size() ? &judgement.tails->pairs[k] : nullptr;
}

// A pair's tail keys in the JSON's "pairs" (each line ending in a comma; the keys in the library's order): its
// 99.9th percentile with its interval and the runs it is made of, and its tail verdict; only the verdict when not
// timed.
std::string tail_keys_text(const TailedPair &tail)
{
    std::string text;
    if (tail.tail.count > 0) {
        text += fmt::format("      \"tail_high_us\": {},\n"
                            "      \"tail_low_us\": {},\n"
                            "      \"tail_runs\": {},\n"
                            "      \"tail_us\": {},\n",
                            json_number(tail.tail.ci_high), json_number(tail.tail.ci_low), tail.tail.count,
                            json_number(tail.tail.median));
    }
    return text + fmt::format("      \"tail_verdict\": {},\n", json_string(tail_verdict_text(tail)));
}

// A judged pair in the JSON's "pairs", as an item of an array of the document written with an indent of 2: the
// figure judged with its interval, the runs it is made of, the levels, the median (for reference), with --tails its
// tail (tail_keys_text), the verdict and why (the keys in the library's order).
std::string judged_pair_text(const JudgedPair &pair, const TailedPair *tail)
{
    return fmt::format("    {{\n"
                       "      \"a\": {},\n"
                       "      \"b\": {},\n"
                       "      \"figure_coverage\": {},\n"
                       "      \"figure_high_us\": {},\n"
                       "      \"figure_low_us\": {},\n"
                       "      \"figure_runs\": {},\n"
                       "      \"figure_us\": {},\n"
                       "      \"levels\": {},\n"
                       "      \"median_us\": {},\n"
                       "      \"runs\": {},\n"
                       "      \"size\": {},\n"
                       "{}"
                       "      \"verdict\": {},\n"
                       "      \"why\": {}\n"
                       "    }}",
                       json_string(pair.pair.a), json_string(pair.pair.b), json_number(pair.coverage),
                       json_number(pair.high_us), json_number(pair.low_us), pair.figure_runs,
                       json_number(pair.figure_us), json_string(levels_text(pair)), json_number(pair.median_us),
                       pair.runs, pair.pair.size, tail ? tail_keys_text(*tail) : std::string(),
                       json_string(to_string(pair.verdict)), json_string(pair.why));
}

nlohmann::json report_json(const OutlierReport &report)
{
    nlohmann::json nodes = nlohmann::json::array();
    for (const SlowNode &node : report.slow_nodes) {
        nodes.push_back({{"node", node.node}, {"slow_pairs", node.slow_pairs}, {"pairs", node.pairs}});
    }
    nlohmann::json spell_nodes = nlohmann::json::array();
    for (const SlowNode &node : report.spell_nodes) {
        spell_nodes.push_back({{"node", node.node}, {"spell_pairs", node.slow_pairs}, {"pairs", node.pairs}});
    }
    nlohmann::json verdicts = {{"typical_us", report.reference_us}, {"threshold", report.threshold},
                               {"floor_us", report.floor_us},       {"boundary_us", report.boundary_us},
                               {"slow", report.slow.size()},        {"typical", report.typical},
                               {"unclear", report.unclear},         {"pairs", report.pair_count},
                               {"flipping", report.flipping},       {"slow_nodes", nodes}};
    // Spells are a verdict of a matrix measured in passes only (--first-repeats).
    if (report.looks.in_passes) {
        verdicts["spell"] = report.spell.size();
        verdicts["spell_nodes"] = spell_nodes;
    }
    return verdicts;
}

// The tails' judgement in the JSON's "verdicts" (matrix --tails): the typical pair's 99.9th percentile, the
// boundary above which a tail stands out, the counts of each tail verdict and the noisy nodes.
nlohmann::json tails_report_json(const NoisyReport &tails)
{
    nlohmann::json nodes = nlohmann::json::array();
    for (const SlowNode &node : tails.noisy_nodes) {
        nodes.push_back({{"node", node.node}, {"noisy_pairs", node.slow_pairs}, {"pairs", node.pairs}});
    }
    std::size_t counts[3] = {0, 0, 0};  // stands out, typical, unclear
    std::size_t timed = 0;
    for (const TailedPair &pair : tails.pairs) {
        if (pair.tail.count > 0) {
            ++timed;
            ++counts[pair.verdict == PairVerdict::slow ? 0 : pair.verdict == PairVerdict::typical ? 1 : 2];
        }
    }
    return {{"percentile", "99.9"},
            {"typical_us", tails.reference_us},
            {"boundary_us", tails.boundary_us},
            {"floor_us", noisy_floor_us},
            {"stand_out", counts[0]},
            {"typical", counts[1]},
            {"unclear", counts[2]},
            {"pairs", timed},
            {"noisy_nodes", nodes}};
}

// With `tails` (matrix --tails), four columns more at the end: the 99.9th percentile, its interval, its verdict.
std::vector<std::string> summary_header(bool tails)
{
    std::vector<std::string> header = {
        "a",           "b",      "size_bytes", "runs",    "figure_us", "figure_low_us", "figure_high_us", "coverage",
        "figure_runs", "levels", "median_us",  "verdict", "why"};
    if (tails) {
        header.insert(header.end(), {"tail_us", "tail_low_us", "tail_high_us", "tail_verdict"});
    }
    return header;
}

// A pair's tail columns of the summary: empty figures when it was not timed.
std::vector<std::string> tail_cells(const TailedPair &tail)
{
    if (tail.tail.count == 0) {
        return {"", "", "", tail_verdict_text(tail)};
    }
    return {fmt::format("{:.6f}", tail.tail.median), fmt::format("{:.6f}", tail.tail.ci_low),
            fmt::format("{:.6f}", tail.tail.ci_high), tail_verdict_text(tail)};
}

// The CSV of the pairs' verdicts: a row per pair, as the JSON's "pairs"; written whole when the matrix ends (an
// earlier summary stays as it was until then).
class SummaryReporter final : public Reporter<MatrixRecord> {
public:
    SummaryReporter(const std::string &path, const MatrixJudgementSlot &judgement) : path_(path), judgement_(judgement)
    {
        check_writable(path_);
    }
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &) override {}
    void finish(const std::string &) override
    {
        if (!judgement_) {
            return;
        }
        // Written aside in parts and renamed over the old one: a summary is whole or as it was.
        replace_file_in_parts(path_, [&](const std::function<void(const std::string &)> &write) {
            const bool tails = judgement_->tails != nullptr;
            write(csv_text(summary_header(tails), {}));
            std::string lines;
            const std::vector<JudgedPair> &pairs = judgement_->report.pairs;
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                if ((k & 4095) == 0) {
                    interrupt::check();
                    write(lines);
                    lines.clear();
                }
                const JudgedPair &pair = pairs[k];
                std::vector<std::string> row = {pair.pair.a,
                                                pair.pair.b,
                                                std::to_string(pair.pair.size),
                                                std::to_string(pair.runs),
                                                fmt::format("{:.6f}", pair.figure_us),
                                                fmt::format("{:.6f}", pair.low_us),
                                                fmt::format("{:.6f}", pair.high_us),
                                                fmt::format("{:.4f}", pair.coverage),
                                                std::to_string(pair.figure_runs),
                                                levels_text(pair),
                                                fmt::format("{:.6f}", pair.median_us),
                                                to_string(pair.verdict),
                                                pair.why};
                if (const TailedPair *tail = tail_of(*judgement_, k)) {
                    const std::vector<std::string> cells = tail_cells(*tail);
                    row.insert(row.end(), cells.begin(), cells.end());
                }
                lines += csv_text(row, {});
            }
            write(lines);
        });
    }
    std::string file() const override { return path_; }

private:
    std::string path_;
    const MatrixJudgementSlot &judgement_;
};

// The pairs of the matrix that could not be placed, by their place in it.
void mark_unplaced(std::vector<bool> &unplaced, const MatrixRecord &record)
{
    if (!record.unplaced.empty()) {
        if (unplaced.size() <= record.pair_index) {
            unplaced.resize(record.pair_index + 1, false);
        }
        unplaced[record.pair_index] = true;
    }
}

class TableReporter final : public Reporter<MatrixRecord> {
public:
    TableReporter(std::ostream &out, std::int64_t size, std::string noun, const MatrixJudgementSlot &judgement)
        : out_(out), size_(size), noun_(std::move(noun)), judgement_(judgement)
    {}
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override { mark_unplaced(unplaced_, record); }
    void finish(const std::string &) override
    {
        if (!judgement_) {
            return;
        }
        const MatrixJudgement &judgement = *judgement_;
        const bool grid = shown_as_grid(judgement.nodes.size());
        std::string text;
        if (grid) {
            text = matrix_table_title(judgement.report, size_, noun_) + '\n';
            text += format_matrix_table(judgement, unplaced_);
        } else {
            text = node_summary_title(size_, noun_) + '\n';
            text += format_node_summary(judgement, noun_);
        }
        if (!judgement.report.pairs.empty()) {
            text +=
                '\n' + format_outlier_report(judgement.report, noun_,
                                             grid ? std::numeric_limits<std::size_t>::max() : listed_pairs_at_scale);
        }
        if (judgement.tails) {
            text += matrix_tails_text(*judgement.tails, noun_,
                                      grid ? std::numeric_limits<std::size_t>::max() : listed_pairs_at_scale);
        }
        out_ << text;
    }

private:
    std::ostream &out_;
    std::int64_t size_;
    std::string noun_;
    const MatrixJudgementSlot &judgement_;
    std::vector<bool> unplaced_;
};

class CsvReporter final : public Reporter<MatrixRecord> {
public:
    CsvReporter(const std::string &path, bool continue_file)
        : path_(path), header_(continued_header(path, continue_file)), continue_file_(continue_file)
    {
        check_writable(path_);
    }
    ~CsvReporter() override
    {
        if (aside_) {
            aside_->remove();  // never started: the file is as it was
        }
    }
    void begin(const nlohmann::json &) override {}
    void add(const MatrixRecord &record) override
    {
        // Earlier runs go to a new file too, so that it holds the whole matrix: before start into a file aside, a
        // few thousand rows a write, which start renames over the old one; each run measured now at once.
        if (record.is_run() && !(record.earlier && continue_file_)) {
            std::vector<std::string> row = to_csv_row(record.pair, record.pair.runs.size() - 1);
            row.resize(header_.size());
            earlier_.push_back(std::move(row));
            if (!writer_ && earlier_.size() >= 4096) {
                write_aside();
            } else if (writer_) {
                writer_->rows(earlier_);
                earlier_.clear();
            }
        }
    }
    void start() override
    {
        if (writer_) {
            return;
        }
        if (!aside_ && earlier_.empty()) {
            writer_.emplace(path_, header_, continue_file_);
            return;
        }
        write_aside();
        const std::string aside = aside_->path();
        aside_.reset();
        std::error_code error;
        std::filesystem::rename(aside, path_, error);
        if (error) {
            std::filesystem::remove(aside);
            throw std::runtime_error(fmt::format("{}: cannot be written: {}", path_, error.message()));
        }
        writer_.emplace(path_, header_, true);
    }
    void finish(const std::string &) override
    {
        start();  // a matrix that measured nothing writes its file here, once
    }
    std::string file() const override { return path_; }

private:
    // A continued file keeps its own columns: one without the skip column (its runs all had the skip of 10, which
    // the resumed matrix has checked) goes on without it.
    static std::vector<std::string> continued_header(const std::string &path, bool continue_file)
    {
        std::vector<std::string> header = matrix_csv_header();
        if (continue_file && std::filesystem::exists(path)) {
            std::vector<std::string> older(header.begin(), header.end() - 1);
            std::ifstream in(path);
            std::string first;
            std::getline(in, first);
            if (!first.empty() && first.back() == '\r') {
                first.pop_back();
            }
            if (first.rfind("\xEF\xBB\xBF", 0) == 0) {
                first.erase(0, 3);
            }
            // Only the header line is read: the file of a large matrix is hundreds of MB.
            if (first == fmt::format("{}", fmt::join(older, ","))) {
                return older;
            }
        }
        return header;
    }

    // The rows held so far into the file aside, made (holding the header) with the first of them.
    void write_aside()
    {
        if (!aside_) {
            aside_ = std::make_unique<LineFile>(fmt::format("{}.{}.resumed", path_, ::getpid()), csv_text(header_, {}));
        }
        if (!earlier_.empty()) {
            std::string text = csv_text(header_, earlier_);
            text.erase(0, text.find('\n') + 1);  // the rows alone
            text.pop_back();                     // the last line break, which the file adds
            aside_->append(text);
            earlier_.clear();
        }
    }

    std::string path_;
    std::vector<std::string> header_;
    bool continue_file_;
    std::optional<CsvWriter> writer_;                // from start on
    std::unique_ptr<LineFile> aside_;                // before start: the new file's earlier runs, beside it
    std::vector<std::vector<std::string>> earlier_;  // rows not yet written
};

// A run as the JSON reporter keeps it: small, for a matrix of millions of runs; its nodes by their place in the
// reporter's list of names.
struct KeptRun {
    std::uint32_t a = 0, b = 0;
    std::uint32_t number = 0;  // from 1
    bool ended_after_result = false;
    std::int64_t size = 0;
    std::int64_t loop = 0;
    double latency_us = 0.0;
    std::int64_t skip = 0;
    int pass = 0, round = 0;
};

// A matrix of a few thousand pairs would otherwise write the document thousands of times.
class JsonReporter final : public Reporter<MatrixRecord> {
public:
    JsonReporter(const std::string &path, const MatrixJudgementSlot &judgement) : path_(path), judgement_(judgement)
    {
        check_writable(path_);
    }
    void begin(const nlohmann::json &context) override
    {
        document_ = context;
        // "running" until the matrix ends, then how it ended, as a sweep's JSON says it.
        document_["status"] = "running";
        document_["unplaced"] = nlohmann::json::array();
        document_["failed"] = nlohmann::json::array();
    }
    void add(const MatrixRecord &record) override
    {
        if (!record.is_run()) {
            nlohmann::json item = {{"a", record.pair.a},
                                   {"b", record.pair.b},
                                   {"why", record.unplaced.empty() ? record.failed : record.unplaced}};
            if (record.round > 0) {
                item["pass"] = record.pass;
                item["round"] = record.round;
            }
            document_[record.unplaced.empty() ? "failed" : "unplaced"].push_back(item);
            if (started_) {
                save(false);
            }
            return;
        }
        const std::size_t index = record.pair.runs.size() - 1;
        const PairRun &run = record.pair.runs[index];
        if (run.tails) {
            tails_of_run_.emplace(runs_.size(), *run.tails);
        }
        runs_.push_back(KeptRun{name_of(record.pair.a), name_of(record.pair.b), static_cast<std::uint32_t>(index + 1),
                                run.ended_after_result, record.pair.size, run.loop, run.latency_us, run.skip, run.pass,
                                run.round});
        if (record.earlier || !started_) {
            unsaved_ = true;  // saved at start, or at the end
            return;
        }
        // Every run measured is on disk as soon as the CSV has it: in the document itself while it is small, and
        // beyond, in the journal beside it. The document takes the journal in when it holds as many runs as the
        // document (matrix_json_whole_runs at least), so that the rewrites of a matrix of millions of runs add up to
        // a few times its size, not to its size times the number of rewrites.
        if (unsaved_ || runs_.size() <= matrix_json_whole_runs) {
            save(false);
            return;
        }
        if (!journal_) {
            journal_ = std::make_unique<LineFile>(journal_path(path_));
        }
        journal_->append(json_text(run_json(record.pair, index)));
        ++journaled_;
        if (journaled_ >= std::max(matrix_json_whole_runs, runs_.size() - journaled_)) {
            save(false);
        }
    }
    void finish(const std::string &status) override
    {
        document_["status"] = status;
        if (judgement_) {
            document_["verdicts"] = report_json(judgement_->report);
            if (judgement_->tails) {
                document_["verdicts"]["tails"] = tails_report_json(*judgement_->tails);
            }
        }
        if (started_) {
            record_load_at_end(document_);  // a matrix that measured nothing keeps the load its context records
        }
        save(judgement_.has_value());
        if (journal_) {
            journal_->remove();
            journal_.reset();
        }
    }
    void start() override
    {
        started_ = true;
        save(false);
    }
    std::string file() const override { return path_; }

private:
    std::uint32_t name_of(const std::string &node)
    {
        const auto [found, added] = name_index_.try_emplace(node, static_cast<std::uint32_t>(names_.size()));
        if (added) {
            names_.push_back(json_string(node));
        }
        return found->second;
    }

    // The run `k` of runs_ as the library writes run_json's item in the document (keys in its order).
    std::string run_text(std::size_t k) const
    {
        const KeptRun &run = runs_[k];
        std::string text = fmt::format("    {{\n      \"a\": {},\n      \"b\": {},\n", names_[run.a], names_[run.b]);
        if (run.ended_after_result) {
            text += "      \"ended_after_result\": true,\n";
        }
        text += fmt::format("      \"latency_us\": {},\n      \"loop\": {},\n", json_number(run.latency_us), run.loop);
        if (run.round > 0) {
            text += fmt::format("      \"pass\": {},\n", run.pass);
        }
        const auto tails = tails_of_run_.find(k);
        if (tails != tails_of_run_.end()) {
            nlohmann::json item = nlohmann::json::object();
            add_tails(item, tails->second);
            std::string percentiles = json_text(item["percentiles_us"], 2);
            std::string indented;
            for (char c : percentiles) {
                indented += c;
                if (c == '\n') {
                    indented += "      ";  // the object nested in an item of the document's runs
                }
            }
            text += fmt::format("      \"percentiles_us\": {},\n", indented);
        }
        if (run.round > 0) {
            text += fmt::format("      \"round\": {},\n", run.round);
        }
        if (tails != tails_of_run_.end()) {
            text += fmt::format("      \"round_trips\": {},\n", tails->second.count);
        }
        text += fmt::format("      \"run\": {},\n      \"size\": {},\n      \"skip\": {}\n    }}", run.number, run.size,
                            run.skip);
        return text;
    }

    // The document written aside and renamed over the old one, its runs (and, with `with_pairs`, every judged pair)
    // written in parts into the text of the rest.
    void save(bool with_pairs)
    {
        static const std::string runs_mark = "\x01runs\x01", pairs_mark = "\x01pairs\x01";
        nlohmann::json shell = document_;
        shell["runs"] = runs_mark;
        if (with_pairs) {
            shell["pairs"] = pairs_mark;
        }
        const std::string text = json_text(shell, 2) + "\n";
        const std::string runs_at = json_string(runs_mark), pairs_at = json_string(pairs_mark);
        replace_file_in_parts(path_, [&](const std::function<void(const std::string &)> &write) {
            std::size_t from = 0;
            while (true) {
                const std::size_t runs = text.find(runs_at, from), pairs = text.find(pairs_at, from);
                const std::size_t next = std::min(runs, pairs);
                if (next == std::string::npos) {
                    write(text.substr(from));
                    return;
                }
                write(text.substr(from, next - from));
                if (next == runs) {
                    write_array(write, runs_.size(), [&](std::size_t k) { return run_text(k); });
                    from = next + runs_at.size();
                } else {
                    const std::vector<JudgedPair> &judged = judgement_->report.pairs;
                    write_array(write, judged.size(),
                                [&](std::size_t k) { return judged_pair_text(judged[k], tail_of(*judgement_, k)); });
                    from = next + pairs_at.size();
                }
            }
        });
        unsaved_ = false;
        if (journal_) {
            journal_->clear();  // every run in it is in the document now
        }
        journaled_ = 0;
    }

    // An array of the document's top level, as the library writes it with an indent of 2.
    static void write_array(const std::function<void(const std::string &)> &write, std::size_t count,
                            const std::function<std::string(std::size_t)> &item)
    {
        if (count == 0) {
            write("[]");
            return;
        }
        std::string text = "[\n";
        for (std::size_t k = 0; k < count; ++k) {
            if ((k & 4095) == 0) {
                interrupt::check();
                write(text);
                text.clear();
            }
            text += item(k);
            text += k + 1 < count ? ",\n" : "\n";
        }
        write(text + "  ]");
    }

    std::string path_;
    const MatrixJudgementSlot &judgement_;
    nlohmann::json document_;  // all but the runs and the judged pairs
    std::vector<KeptRun> runs_;
    std::unordered_map<std::size_t, RoundTripTails> tails_of_run_;  // by place in runs_: the runs timed one by one
    std::vector<std::string> names_;                                // each node's name as JSON text
    std::unordered_map<std::string, std::uint32_t> name_index_;
    bool unsaved_ = false;
    bool started_ = false;
    std::unique_ptr<LineFile> journal_;
    std::size_t journaled_ = 0;
};

// The matrix as a Markdown table (up to grid_node_limit nodes the triangle of figures, a row per node but the last
// and a column per node but the first; beyond, a row per node with its summary), the context line above it and the
// outlier report under it, written when the matrix ends (however it ends).
class MarkdownReporter final : public Reporter<MatrixRecord> {
public:
    MarkdownReporter(const std::string &path, std::vector<std::string> nodes, std::int64_t size, std::string noun,
                     const MatrixJudgementSlot &judgement)
        : nodes_(std::move(nodes)), size_(size), noun_(std::move(noun)), judgement_(judgement),
          file_(path, header(nodes_, noun_), right(nodes_))
    {}
    // Written once, whole, when the matrix ends: an earlier table stays as it was until then.
    void begin(const nlohmann::json &context) override { file_.set_context(markdown_context_line(context)); }
    void add(const MatrixRecord &record) override { mark_unplaced(unplaced_, record); }
    void finish(const std::string &) override
    {
        if (judgement_) {
            save(*judgement_);
        }
    }
    std::string file() const override { return file_.path(); }

private:
    static std::vector<std::string> header(const std::vector<std::string> &nodes, const std::string &noun)
    {
        if (!shown_as_grid(nodes.size())) {
            return node_summary_header(noun);
        }
        std::vector<std::string> titles = {""};
        titles.insert(titles.end(), nodes.begin() + (nodes.empty() ? 0 : 1), nodes.end());
        return titles;
    }
    static std::vector<bool> right(const std::vector<std::string> &nodes)
    {
        if (!shown_as_grid(nodes.size())) {
            return {false, true, true, true, true, false};
        }
        return std::vector<bool>(nodes.size(), true);
    }

    void save(const MatrixJudgement &judged)
    {
        const bool grid = shown_as_grid(nodes_.size());
        if (grid) {
            for (std::size_t i = 0; i + 1 < nodes_.size(); ++i) {
                std::vector<std::string> row = {nodes_[i]};
                for (std::size_t j = 1; j < nodes_.size(); ++j) {
                    std::string cell = j > i ? matrix_cell(judged, unplaced_, i, j) : "";
                    if (!cell.empty() && cell.back() == ' ') {
                        cell.pop_back();  // the terminal's alignment space
                    }
                    row.push_back(cell);
                }
                file_.set_row(i, row);
            }
        } else {
            const std::vector<std::vector<std::string>> rows = node_summary_rows(judged);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                file_.set_row(i, rows[i]);
            }
        }
        std::vector<std::string> notes = {
            (grid ? matrix_table_title(judged.report, size_, noun_) : node_summary_title(size_, noun_)) + "."};
        // The outlier report in a fenced block, as printed: its lines would otherwise run into one paragraph.
        std::vector<std::string> report_lines;
        const std::size_t listed = grid ? std::numeric_limits<std::size_t>::max() : listed_pairs_at_scale;
        const auto add_lines = [&](const std::string &text) {
            std::istringstream report(text);
            for (std::string line; std::getline(report, line);) {
                if (!line.empty()) {
                    report_lines.push_back(line);
                }
            }
        };
        if (!judged.report.pairs.empty()) {
            add_lines(format_outlier_report(judged.report, noun_, listed));
        }
        if (judged.tails) {
            add_lines(matrix_tails_text(*judged.tails, noun_, listed));
        }
        file_.set_notes(notes);
        file_.set_block(report_lines);
        interrupt::check();
        file_.save();
    }

    std::vector<std::string> nodes_;
    std::int64_t size_;
    std::string noun_;
    const MatrixJudgementSlot &judgement_;
    MarkdownFile file_;
    std::vector<bool> unplaced_;
};

}  // namespace

std::unique_ptr<Reporter<MatrixRecord>> matrix_table_reporter(std::ostream &out, std::int64_t size, std::string noun,
                                                              const MatrixJudgementSlot &judgement)
{
    return std::make_unique<TableReporter>(out, size, std::move(noun), judgement);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_csv_reporter(const std::string &path, bool continue_file)
{
    return std::make_unique<CsvReporter>(path, continue_file);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_markdown_reporter(const std::string &path,
                                                                 std::vector<std::string> nodes, std::int64_t size,
                                                                 std::string noun, const MatrixJudgementSlot &judgement)
{
    return std::make_unique<MarkdownReporter>(path, std::move(nodes), size, std::move(noun), judgement);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_json_reporter(const std::string &path,
                                                             const MatrixJudgementSlot &judgement)
{
    return std::make_unique<JsonReporter>(path, judgement);
}

std::unique_ptr<Reporter<MatrixRecord>> matrix_summary_reporter(const std::string &path,
                                                                const MatrixJudgementSlot &judgement)
{
    return std::make_unique<SummaryReporter>(path, judgement);
}

}  // namespace sweep
