#include "files/matrix_record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>

#include "base/units.hpp"
#include "files/csv.hpp"
#include "files/input_error.hpp"
#include "files/job_json.hpp"
#include "files/json_file.hpp"
#include "process/interrupt.hpp"
#include "stats/statistics.hpp"

namespace sweep {

const std::vector<std::string> &matrix_csv_header()
{
    // The order here is shared by to_csv_row and json_run_row, which fill their cells by position:
    // a column moved or added must be changed in all three.
    static const std::vector<std::string> header{"a", "b", "size_bytes", "loop", "run", "latency_us", "skip"};
    return header;
}

// `run_index` counts from 0 and the run column from 1, so index 0 is written as run 1. An index
// beyond the record's runs throws std::out_of_range.
std::vector<std::string> to_csv_row(const PairRecord &record, std::size_t run_index)
{
    const PairRun &run = record.runs.at(run_index);
    return {record.a,
            record.b,
            std::to_string(record.size),
            std::to_string(run.loop),
            std::to_string(run_index + 1),
            fmt::format("{:.6f}", run.latency_us),
            std::to_string(run.skip)};
}

namespace {

// The journal the matrix's JSON reporter keeps beside its document (export/matrix_reporters' journal_path).
std::string journal_file(const std::string &json_path)
{
    return json_path + ".runs";
}

// The records of a matrix's runs, read a row at a time in the CSV's columns (a JSON's runs as such rows too), in
// near-linear time and without a copy of the rows: each node named once, each pair found by its nodes' numbers.
class PairRecordsReader {
public:
    // `repeated_runs_count_once`: a run number seen again for a pair is the same run (a JSON's document and its
    // journal), not an error.
    explicit PairRecordsReader(bool repeated_runs_count_once) : once_(repeated_runs_count_once) {}

    void header(const CsvTable &table)
    {
        for (const std::string &name : matrix_csv_header()) {
            if (name != "skip") {
                table.column(name);
            }
        }
        a_ = table.column("a");
        b_ = table.column("b");
        size_ = table.column("size_bytes");
        loop_ = table.column("loop");
        run_ = table.column("run");
        latency_ = table.column("latency_us");
        // The skip column may be missing: such a file's runs were all measured with the skip of 10.
        has_skip_ = std::find(table.header.begin(), table.header.end(), "skip") != table.header.end();
        skip_ = has_skip_ ? table.column("skip") : 0;
        ready_ = true;
    }

    // The run taken, for its caller to add what the row's columns do not hold (valid until the next take).
    PairRun &take(const CsvTable &table, std::size_t row)
    {
        if (!ready_) {
            header(table);
        }
        if ((++taken_ & 4095) == 0) {
            interrupt::check();
        }
        const std::size_t line = table.lines[row];
        const std::string &a = table.rows[row][a_];
        const std::string &b = table.rows[row][b_];
        if (a.empty() || b.empty() || a == b) {
            throw InputError(table.file, line, fmt::format("'{}' and '{}' are not a pair", a, b));
        }
        const auto size = table.integer(row, size_);
        if (size < 0 || size > max_message_size) {
            throw InputError(table.file, line,
                             fmt::format("size {} is not a message size (0 to {} bytes)", size, max_message_size));
        }
        PairRun run{table.integer(row, loop_), table.number(row, latency_), false,
                    has_skip_ ? table.integer(row, skip_) : 10, line};
        // What a run of this tool can be: a loop and a skip the command line takes, a figure above 0.
        if (run.loop < 1 || run.loop > most_loop) {
            throw InputError(table.file, line, fmt::format("loop {} is not a loop from 1 to {}", run.loop, most_loop));
        }
        if (run.skip < 0 || run.skip > most_skip) {
            throw InputError(table.file, line, fmt::format("skip {} is not a skip from 0 to {}", run.skip, most_skip));
        }
        if (!(run.latency_us > 0.0)) {
            throw InputError(table.file, line,
                             fmt::format("latency {} is not a figure above 0", table.rows[row][latency_]));
        }
        const std::int64_t number = table.integer(row, run_);
        if (number < 1) {
            throw InputError(table.file, line, fmt::format("run {} is below 1", number));
        }
        const std::uint32_t x = node_id(a), y = node_id(b);
        if (const auto reversed = record_of_.find(PairKey{y, x, size}); reversed != record_of_.end()) {
            throw InputError(table.file, line,
                             fmt::format("pair {},{} is pair {},{} of line {} the other way round", a, b, b, a,
                                         records_[reversed->second].runs.front().line));
        }
        const auto [found, added] = record_of_.try_emplace(PairKey{x, y, size}, records_.size());
        if (added) {
            records_.push_back(PairRecord{a, b, size, {run}});
            numbers_.push_back({number});
            return records_.back().runs.back();
        }
        records_[found->second].runs.push_back(run);
        numbers_[found->second].push_back(number);
        return records_[found->second].runs.back();
    }

    // The records, each pair's runs in the order of their numbers, which must be 1..n: a number twice, or a gap,
    // throws InputError naming `file` and the line.
    std::vector<PairRecord> finish(const std::string &file)
    {
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if ((i & 4095) == 0) {
                interrupt::check();
            }
            PairRecord &record = records_[i];
            std::vector<std::int64_t> &numbers = numbers_[i];
            // Runs numbered 1..n in some order (most often in order): sorted by their numbers, the first of a number
            // in the file first, they must leave no gap.
            std::vector<std::size_t> order(record.runs.size());
            for (std::size_t k = 0; k < order.size(); ++k) {
                order[k] = k;
            }
            if (!std::is_sorted(numbers.begin(), numbers.end())) {
                std::stable_sort(order.begin(), order.end(),
                                 [&](std::size_t x, std::size_t y) { return numbers[x] < numbers[y]; });
            }
            std::vector<PairRun> sorted;
            sorted.reserve(order.size());
            for (std::size_t k = 0; k < order.size(); ++k) {
                const std::int64_t number = numbers[order[k]];
                if (k > 0 && number == numbers[order[k - 1]]) {
                    if (once_) {
                        continue;
                    }
                    throw InputError(file, record.runs[order[k]].line,
                                     fmt::format("run {} of pair {},{} is in the file twice (line {} too)", number,
                                                 record.a, record.b, record.runs[order[k - 1]].line));
                }
                if (number != static_cast<std::int64_t>(sorted.size()) + 1) {
                    throw InputError(file, record.runs[order[k]].line,
                                     fmt::format("run {} of pair {},{} where run {} is missing", number, record.a,
                                                 record.b, sorted.size() + 1));
                }
                sorted.push_back(record.runs[order[k]]);
            }
            record.runs = std::move(sorted);
            std::vector<std::int64_t>().swap(numbers);
        }
        return std::move(records_);
    }

private:
    struct PairKey {
        std::uint32_t a = 0, b = 0;
        std::int64_t size = 0;
        bool operator==(const PairKey &other) const { return a == other.a && b == other.b && size == other.size; }
    };
    struct PairKeyHash {
        std::size_t operator()(const PairKey &key) const
        {
            return std::hash<std::uint64_t>()((std::uint64_t{key.a} << 32) | key.b) ^
                   std::hash<std::int64_t>()(key.size) * 31;
        }
    };

    std::uint32_t node_id(const std::string &name)
    {
        return node_ids_.try_emplace(name, static_cast<std::uint32_t>(node_ids_.size())).first->second;
    }

    bool once_;
    bool ready_ = false;
    std::size_t a_ = 0, b_ = 0, size_ = 0, loop_ = 0, run_ = 0, latency_ = 0, skip_ = 0;
    bool has_skip_ = false;
    std::size_t taken_ = 0;
    std::unordered_map<std::string, std::uint32_t> node_ids_;
    std::unordered_map<PairKey, std::size_t, PairKeyHash> record_of_;  // a pair's place in records_
    std::vector<PairRecord> records_;
    std::vector<std::vector<std::int64_t>> numbers_;  // per record, each run's number, in the order read
};

// A run of the JSON: its fields by name, in the order read (a few: looked through, not mapped).
using RunFields = std::vector<std::pair<std::string, nlohmann::json>>;

RunFields run_fields(const nlohmann::json &run)
{
    if (!run.is_object()) {
        throw std::invalid_argument(fmt::format("a {}, not an object", run.type_name()));
    }
    RunFields fields;
    for (const auto &[key, value] : run.items()) {
        fields.emplace_back(key, value);
    }
    return fields;
}

// A run of the JSON as the CSV's row, for PairRecordsReader to read alike.
std::vector<std::string> json_run_row(const RunFields &run)
{
    const auto field = [&](const char *name) -> std::string {
        const auto found = std::find_if(run.begin(), run.end(), [&](const auto &entry) { return entry.first == name; });
        if (found == run.end()) {
            throw std::invalid_argument(fmt::format("no {}", name));
        }
        const nlohmann::json &value = found->second;
        if (value.is_string()) {
            return value.get<std::string>();
        }
        if (value.is_number_float()) {
            return fmt::format("{}", value.get<double>());
        }
        if (value.is_number()) {
            return std::to_string(value.get<std::int64_t>());
        }
        throw std::invalid_argument(fmt::format("{} is neither a number nor a name", name));
    };
    return {field("a"), field("b"), field("size"), field("loop"), field("run"), field("latency_us"), field("skip")};
}

}  // namespace

std::vector<PairRecord> read_matrix_csv(const std::string &path)
{
    PairRecordsReader reader(false);
    const CsvTable header = for_each_csv_row(path, [&](const CsvTable &row) { reader.take(row, 0); });
    reader.header(header);  // a file of no runs has its columns checked too
    return reader.finish(path);
}

namespace {

// A matrix's JSON read as it is parsed, never held whole (2000 nodes: over a GB of text, and many times that as a
// document): the top level's "runs" are handed to `run` one at a time, its "pairs" (the judgement, which a resume
// makes again) skipped, and the rest (the context) kept as a document.
class MatrixJsonReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // `run` gets each run's fields, or an error when an item of "runs" is no object; an empty `run`: the runs are
    // only counted (the document alone is read).
    explicit MatrixJsonReader(std::function<void(const RunFields *run, std::size_t place)> run) : run_(std::move(run))
    {}

    nlohmann::json document;
    bool has_runs = false;
    std::size_t runs_read = 0;  // the items of "runs"
    bool too_deep = false;
    std::size_t error_at = 0;  // the byte of a parse error, from 1 (0: none)

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t &) override { return put(value); }
    bool string(string_t &value) override { return put(std::move(value)); }
    bool binary(binary_t &value) override { return put(nlohmann::json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t &value) override
    {
        if (skipped_ == 0) {
            key_.swap(value);
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &) override
    {
        error_at = std::max<std::size_t>(position, 1);
        return false;
    }

private:
    // The depth of what is being opened or put: 1 for the document itself.
    std::size_t depth() const { return stack_.size() + nested_.size() + skipped_ + 1; }

    bool open(nlohmann::json empty)
    {
        if (depth() > json_depth_limit) {
            too_deep = true;
            return false;
        }
        if (skipped_ > 0 || (stack_.size() == 1 && stack_.back() == &document && key_ == "pairs")) {
            ++skipped_;
            return true;
        }
        if (!nested_.empty()) {
            nested_.push_back(place_nested(std::move(empty)));
            return true;
        }
        if (in_runs() && !in_run_ && !run_) {
            ++runs_read;
            ++skipped_;
            return true;
        }
        if (in_runs() && !in_run_) {
            if (!empty.is_object()) {
                run_(nullptr, ++runs_read);
                ++skipped_;
                return true;
            }
            in_run_ = true;  // one run, its fields kept flat and handed on when it closes
            run_fields_.clear();
            return true;
        }
        if (in_run_ && key_ == "percentiles_us") {
            // The run's single round trips (matrix --tails): kept whole, for its reader.
            run_fields_.emplace_back(key_, std::move(empty));
            nested_.push_back(&run_fields_.back().second);
            return true;
        }
        if (in_run_) {
            // Any other value of a run that is an object or an array: no field of a run, kept as null.
            run_fields_.emplace_back(key_, nullptr);
            ++skipped_;
            return true;
        }
        nlohmann::json *placed = place(std::move(empty));
        if (stack_.size() == 1 && stack_.back() == &document && key_ == "runs" && placed->is_array()) {
            has_runs = true;
            runs_ = placed;
        }
        stack_.push_back(placed);
        return true;
    }

    bool close()
    {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        if (!nested_.empty()) {
            nested_.pop_back();
            return true;
        }
        if (in_run_) {
            in_run_ = false;
            run_(&run_fields_, ++runs_read);
            return true;
        }
        stack_.pop_back();
        return true;
    }

    bool put(nlohmann::json value)
    {
        if (skipped_ > 0) {
            return true;
        }
        if (!nested_.empty()) {
            place_nested(std::move(value));
            return true;
        }
        if (in_run_) {
            run_fields_.emplace_back(key_, std::move(value));
            return true;
        }
        if (in_runs() && !run_) {
            ++runs_read;
            return true;
        }
        if (in_runs()) {
            run_(nullptr, ++runs_read);  // not an object: no run, which the reader says
            return true;
        }
        place(std::move(value));
        return true;
    }

    // Where the runs' array is the innermost open container, its items go to run_ rather than into it.
    bool in_runs() const { return runs_ != nullptr && !stack_.empty() && stack_.back() == runs_; }

    // `value` put into the container `top`: under the last key read in an object, at the end of an array.
    nlohmann::json *put_into(nlohmann::json &top, nlohmann::json value)
    {
        if (top.is_object()) {
            nlohmann::json &slot = top[key_];
            slot = std::move(value);
            return &slot;
        }
        top.push_back(std::move(value));
        return &top.back();
    }

    // Into the innermost container open inside a run's field.
    nlohmann::json *place_nested(nlohmann::json value) { return put_into(*nested_.back(), std::move(value)); }

    nlohmann::json *place(nlohmann::json value)
    {
        if (stack_.empty()) {
            document = std::move(value);
            return &document;
        }
        return put_into(*stack_.back(), std::move(value));
    }

    std::function<void(const RunFields *, std::size_t)> run_;
    std::vector<nlohmann::json *> stack_;
    std::string key_;
    std::size_t skipped_ = 0;  // the depth inside a skipped value
    nlohmann::json *runs_ = nullptr;
    bool in_run_ = false;                   // a run's object is open
    std::vector<nlohmann::json *> nested_;  // the containers open inside a run's field kept whole
    RunFields run_fields_;
};

// Parses the matrix's JSON at `path` into `parser`, its document checked to be a matrix's: throws InputError naming
// the file (and the line of a fault) when it is not.
void parse_matrix_json(const std::string &path, MatrixJsonReader &parser)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputError(path, 0, "cannot open the file");
    }
    nlohmann::json::sax_parse(in, &parser);
    if (parser.too_deep) {
        read_json(path);  // which names the line of the bracket too deep
        throw InputError(path, 0, fmt::format("nested more than {} levels deep", json_depth_limit));
    }
    if (parser.error_at > 0) {
        std::ifstream again(path, std::ios::binary);
        std::size_t line = 1;
        char c = 0;
        for (std::size_t i = 0; i + 1 < parser.error_at && again.get(c); ++i) {
            line += c == '\n' ? 1 : 0;
        }
        throw InputError(path, line, "not valid JSON");
    }
    const nlohmann::json &d = parser.document;
    if (!d.is_object() || !d.contains("tool") || d["tool"] != "latency-sweep matrix" || !d.contains("options") ||
        !d["options"].is_object() || !parser.has_runs) {
        throw InputError(path, 0, "not the JSON of a latency-sweep matrix (no tool, options or runs)");
    }
}

}  // namespace

nlohmann::json read_matrix_json_document(const std::string &path)
{
    MatrixJsonReader parser({});
    parse_matrix_json(path, parser);
    return std::move(parser.document);
}

ResumedMatrix read_matrix_json(const std::string &path)
{
    ResumedMatrix saved;
    // Each run read as a CSV row; a run in the document and the journal both (a, b, size and run alike) counts once.
    CsvTable table;
    table.file = path;
    table.header = matrix_csv_header();
    table.rows.resize(1);
    table.lines.resize(1);
    PairRecordsReader reader(true);
    reader.header(table);
    // The first run that cannot be read, said once the document is known to be a matrix's.
    std::optional<InputError> unreadable;
    // `journal_line`: the journal's line it was read from (0: the document's "runs").
    const auto take = [&](const RunFields *run, std::size_t place, std::size_t journal_line) {
        if (unreadable) {
            return;
        }
        try {
            try {
                if (run == nullptr) {
                    throw std::invalid_argument("not an object");
                }
                table.rows[0] = json_run_row(*run);
            } catch (const std::exception &error) {
                const std::string where = journal_line == 0
                                              ? fmt::format("runs[{}]", place - 1)
                                              : fmt::format("{} line {}", journal_file(path), journal_line);
                throw InputError(path, 0, fmt::format("{}: not a run of a matrix: {}", where, error.what()));
            }
            table.lines[0] = place;
            PairRun &taken = reader.take(table, 0);
            // What the CSV's columns do not hold, kept as measured: where the run was in the schedule, and whether
            // its job was ended after its result line (a file that says otherwise, or nonsense, just does not say).
            const auto field = [&](const char *name) -> const nlohmann::json * {
                const auto found =
                    std::find_if(run->begin(), run->end(), [&](const auto &entry) { return entry.first == name; });
                return found == run->end() ? nullptr : &found->second;
            };
            const auto place_of = [&](const char *name) {
                const nlohmann::json *value = field(name);
                return value != nullptr && value->is_number_integer() && value->get<std::int64_t>() >= 1 &&
                               value->get<std::int64_t>() <= std::numeric_limits<int>::max()
                           ? static_cast<int>(value->get<std::int64_t>())
                           : 0;
            };
            if (place_of("pass") > 0 && place_of("round") > 0) {
                taken.pass = place_of("pass");
                taken.round = place_of("round");
            }
            const nlohmann::json *ended = field("ended_after_result");
            taken.ended_after_result = ended != nullptr && *ended == true;
            if (const nlohmann::json *percentiles = field("percentiles_us")) {
                nlohmann::json item = {{"percentiles_us", *percentiles}};
                if (const nlohmann::json *count = field("round_trips")) {
                    item["round_trips"] = *count;
                }
                try {
                    taken.tails = kept_tails(tails_from_json(item));
                } catch (const std::invalid_argument &error) {
                    const std::string where = journal_line == 0
                                                  ? fmt::format("runs[{}]", place - 1)
                                                  : fmt::format("{} line {}", journal_file(path), journal_line);
                    throw InputError(path, 0, fmt::format("{}: {}", where, error.what()));
                }
            }
        } catch (const InputError &error) {
            unreadable = error;
        }
    };
    MatrixJsonReader parser([&](const RunFields *run, std::size_t place) { take(run, place, 0); });
    parse_matrix_json(path, parser);
    saved.document = std::move(parser.document);
    const std::size_t document_runs = parser.runs_read;
    // The journal's runs: those measured since the document was last rewritten.
    std::ifstream journal(journal_file(path));
    std::size_t line_number = 0;
    for (std::string line; std::getline(journal, line);) {
        ++line_number;
        const nlohmann::json run = nlohmann::json::parse(line, nullptr, false);
        if (run.is_discarded()) {
            if (journal.peek() == std::char_traits<char>::eof()) {
                break;  // the last line, cut short when the tool was killed while writing it
            }
            throw InputError(journal_file(path), line_number, "not a run of a matrix");
        }
        const RunFields fields = run.is_object() ? run_fields(run) : RunFields{};
        take(run.is_object() ? &fields : nullptr, document_runs + line_number, line_number);
    }
    if (unreadable) {
        throw *unreadable;
    }
    saved.document.erase("runs");  // read: the pairs hold them
    saved.pairs = reader.finish(path);
    return saved;
}

// Reads only up to the first character that is not white space. A file that is missing, empty or
// blank gives false, and read_matrix_runs then treats it as a CSV.
bool is_json_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return c == '{';
        }
    }
    return false;
}

// A file that starts like JSON but does not parse is answered with false here, without a try as
// CSV.
bool is_matrix_file(const std::string &path)
{
    if (is_json_file(path)) {
        try {
            const nlohmann::json document = read_json(path);
            return document.is_object() && holds_text(document, "tool", "latency-sweep matrix");
        } catch (const std::exception &) {
            return false;
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    // Only the start of the header is compared, so a file without the skip column, which
    // pair_records accepts, is recognised too.
    return first.rfind("a,b,size_bytes", 0) == 0;
}

std::vector<PairRecord> read_matrix_runs(const std::string &path)
{
    return is_json_file(path) ? read_matrix_json(path).pairs : read_matrix_csv(path);
}

std::int64_t take_resumed_runs(const std::string &path, const MatrixMeasure &measure, std::vector<PairRecord> &pairs)
{
    const auto measured_otherwise = [&](std::size_t line, const std::string &was, const std::string &other,
                                        const std::string &now, const std::string &advice) {
        return InputError(path, line, fmt::format("measured with {}, but {} has {}: {}", was, other, now, advice));
    };
    const std::string resume_alike = "resume it with the same settings, or start a new file";
    std::int64_t loop = 0;
    std::size_t loop_line = 0;
    // Each pair of the matrix found by its nodes' numbers, in either order: a name looked up per node, not per pair.
    std::unordered_map<std::string, std::uint64_t> node_of;
    const auto node = [&](const std::string &name) { return node_of.try_emplace(name, node_of.size()).first->second; };
    std::unordered_map<std::uint64_t, std::size_t> pair_of;
    pair_of.reserve(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        pair_of.try_emplace(node(pairs[k].a) << 32 | node(pairs[k].b), k);
    }
    const auto find = [&](const std::string &a, const std::string &b) -> PairRecord * {
        const auto x = node_of.find(a), y = node_of.find(b);
        if (x == node_of.end() || y == node_of.end()) {
            return nullptr;
        }
        auto found = pair_of.find(x->second << 32 | y->second);
        if (found == pair_of.end()) {
            found = pair_of.find(y->second << 32 | x->second);
        }
        return found == pair_of.end() ? nullptr : &pairs[found->second];
    };
    std::vector<PairRecord> runs = read_matrix_runs(path);
    for (PairRecord &earlier : runs) {
        if (earlier.size != measure.size) {
            throw measured_otherwise(earlier.runs.front().line, fmt::format("--sizes {}", earlier.size), "this matrix",
                                     fmt::format("--sizes {}", measure.size), resume_alike);
        }
        for (const PairRun &run : earlier.runs) {
            if (run.skip != measure.skip) {
                throw measured_otherwise(run.line, fmt::format("a skip of {}", run.skip), "this matrix",
                                         fmt::format("a skip of {}", measure.skip), resume_alike);
            }
            if (measure.loop && run.loop != *measure.loop) {
                throw measured_otherwise(run.line, fmt::format("--loop {}", run.loop), "this matrix",
                                         fmt::format("--loop {}", *measure.loop), resume_alike);
            }
            if (!measure.loop && loop != 0 && run.loop != loop) {
                throw measured_otherwise(run.line, fmt::format("--loop {}", run.loop),
                                         fmt::format("line {}", loop_line), fmt::format("--loop {}", loop),
                                         "one matrix measures every pair alike");
            }
            if (loop == 0) {
                loop_line = run.line;
            }
            loop = run.loop;
        }
        if (static_cast<int>(earlier.runs.size()) > measure.repeats) {
            throw InputError(path, earlier.runs[static_cast<std::size_t>(measure.repeats)].line,
                             fmt::format("pair {},{} has {} runs, beyond --repeats {}", earlier.a, earlier.b,
                                         earlier.runs.size(), measure.repeats));
        }
        if (PairRecord *pair = find(earlier.a, earlier.b)) {
            pair->runs = std::move(earlier.runs);
        }
    }
    return loop;
}

nlohmann::json run_json(const PairRecord &record, std::size_t run_index)
{
    const PairRun &run = record.runs.at(run_index);
    nlohmann::json item = {
        {"a", record.a},    {"b", record.b},        {"size", record.size},         {"loop", run.loop},
        {"skip", run.skip}, {"run", run_index + 1}, {"latency_us", run.latency_us}};
    if (run.ended_after_result) {
        item["ended_after_result"] = true;
    }
    if (run.round > 0) {
        item["pass"] = run.pass;
        item["round"] = run.round;
    }
    if (run.tails) {
        add_tails(item, *run.tails);
    }
    return item;
}

nlohmann::json pair_json(const PairRecord &record)
{
    return {{"a", record.a},
            {"b", record.b},
            {"size", record.size},
            {"runs", record.runs.size()},
            {"median_us", record.median_us()}};
}

}  // namespace sweep
