// Tables to paste into an issue or a paper: GitHub-flavoured Markdown, a line of context (what was measured, where,
// with which library) above the table and notes under it. Every verb's Markdown goes through here: a table from
// its header and rows, and a file rewritten whole as rows come (files/replace_file.hpp), valid at every step.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace sweep {

// One cell: a '|' and a '\' are escaped, line breaks and other control characters become spaces.
std::string markdown_cell(const std::string &text);

// Inline code of `text` that no backtick in it can end: delimited by one backtick more than its longest run of
// them, with a space inside when it begins or ends with one; control characters become spaces.
std::string markdown_code(const std::string &text);

// A fenced code block of `lines`, kept as they are (a report aligned in columns), with a fence longer than any run of
// backticks in them; each line ends with a line break.
std::string markdown_fenced_block(const std::vector<std::string> &lines);

// The table: a header row, the alignment row (numbers right-aligned when `right` says so, per column) and a row per
// entry of `rows`.
std::string markdown_table(const std::vector<std::string> &header, const std::vector<bool> &right,
                           const std::vector<std::vector<std::string>> &rows);

// The context line above a table, from the context the reporters are given (the keys that are present, in this
// order): tool version, date, host, the MPI library's first line, launcher version, CPU model and cores, kernel,
// the 1-minute load average at the start, the ranks' cores; e.g. "latency-sweep 0.2.0 · 2026-12-22T07:12:05Z · host
// vm1 · MPICH Version: 4.0.2 · ... · load 3.02 at the start · ranks on cores 8,9".
std::string markdown_context_line(const nlohmann::json &context);

// "load 3.02 at the start": the 1-minute load average a context's "machine" records when the verb began; "" when
// it records none.
std::string load_text(const nlohmann::json &machine);

// A Markdown file of one table, rewritten whole at each save.
class MarkdownFile {
public:
    // Checks that the file can be written (throws std::runtime_error naming it); nothing is written before save.
    MarkdownFile(std::string path, std::vector<std::string> header, std::vector<bool> right);

    void set_context(const std::string &line) { context_ = line; }
    // The row of `key` (rows are kept in the order of their keys), added or replaced.
    void set_row(std::size_t key, std::vector<std::string> cells) { rows_[key] = std::move(cells); }
    void set_notes(std::vector<std::string> notes) { notes_ = std::move(notes); }
    // Lines written as they are in a fenced code block under the notes (empty: none).
    void set_block(std::vector<std::string> lines) { block_ = std::move(lines); }
    void set_header(std::vector<std::string> header) { header_ = std::move(header); }
    // Writes the document; throws std::runtime_error naming the file when the write fails (the old one stays).
    void save() const;
    std::string text() const;
    const std::string &path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> header_;
    std::vector<bool> right_;
    std::string context_;
    std::map<std::size_t, std::vector<std::string>> rows_;
    std::vector<std::string> notes_;
    std::vector<std::string> block_;
};

}  // namespace sweep
