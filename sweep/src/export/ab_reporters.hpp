// The `ab` verb's reporters. Each is handed a size after every one of its pairs (AbSizeRecord::complete once its
// verdict is final): the CSV (a row per run, written as it is measured), the JSON (the context, every size with its
// figures, levels, comparison and runs, rewritten aside after each pair), so that the files hold every pair at
// every moment; the table on standard output and the same table in Markdown show each size once it is complete, in
// the order of the sizes, a note under it for a side whose runs fall into levels, why sizes are unclear under the
// table (a reason shared by several said once) and a summary counting each verdict.
#pragma once

#include "export/reporter.hpp"
#include "files/ab_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

std::unique_ptr<Reporter<AbSizeRecord>> ab_table_reporter(std::ostream &out);

// Each creates its file at once; they throw std::runtime_error naming the file when they cannot write it.
std::unique_ptr<Reporter<AbSizeRecord>> ab_csv_reporter(const std::string &path);
std::unique_ptr<Reporter<AbSizeRecord>> ab_json_reporter(const std::string &path);
// The table as GitHub-flavoured Markdown (export/markdown.hpp), the context in a line above it, the levels and
// reasons under it; rewritten after every size.
std::unique_ptr<Reporter<AbSizeRecord>> ab_markdown_reporter(const std::string &path);

}  // namespace sweep
