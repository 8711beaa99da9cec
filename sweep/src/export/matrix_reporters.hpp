// The `matrix` verb's reporters: the table of medians and the outlier report on standard output at the end, the
// CSV (a row per run, on disk at once; a resumed file is continued), the JSON (every run on disk as soon as the
// CSV has it, even when the tool is killed: the document is rewritten aside after each of its first
// matrix_json_whole_runs runs; beyond, each run goes to a journal beside it, FILE.runs, one JSON object a line, and
// the document is rewritten every matrix_json_whole_runs runs, which empties the journal; at the end the document
// gets each pair's summary and the journal is removed) and the Markdown (the triangle of medians and the outlier
// report, at the end).
#pragma once

#include "export/reporter.hpp"
#include "files/matrix_record.hpp"
#include "stats/outliers.hpp"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sweep {

inline constexpr std::size_t matrix_json_whole_runs = 2000;

// The journal of the JSON at `json_path`: json_path + ".runs".
std::string journal_path(const std::string &json_path);

// The matrix's judgement (stats/outliers.hpp), made once when the matrix ends, before the reporters finish, and read
// by each of them in finish: the verb owns it, sets it, and each reporter holds a reference to it. Unset (the
// matrix ended before it was judged), the reporters write what they hold without verdicts.
using MatrixJudgementSlot = std::optional<MatrixJudgement>;

// `noun` names the nodes ("core", "host"). Up to grid_node_limit nodes (export/matrix_table.hpp) the table of
// figures, beyond the summary per node; then the outlier report.
std::unique_ptr<Reporter<MatrixRecord>> matrix_table_reporter(std::ostream &out, std::int64_t size, std::string noun,
                                                              const MatrixJudgementSlot &judgement);

// With `continue_file`, an existing file of this kind is continued and the earlier runs (already in it) are not
// written again. Both create their file at once and throw std::runtime_error naming it when they cannot write.
std::unique_ptr<Reporter<MatrixRecord>> matrix_csv_reporter(const std::string &path, bool continue_file);
std::unique_ptr<Reporter<MatrixRecord>> matrix_json_reporter(const std::string &path,
                                                             const MatrixJudgementSlot &judgement);
// A row per pair (the figure judged, its interval, levels, median, verdict and why), written whole when the matrix
// ends.
std::unique_ptr<Reporter<MatrixRecord>> matrix_summary_reporter(const std::string &path,
                                                                const MatrixJudgementSlot &judgement);
std::unique_ptr<Reporter<MatrixRecord>> matrix_markdown_reporter(const std::string &path,
                                                                 std::vector<std::string> nodes, std::int64_t size,
                                                                 std::string noun,
                                                                 const MatrixJudgementSlot &judgement);

}  // namespace sweep
