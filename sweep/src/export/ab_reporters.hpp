// The `ab` verb's reporters: the table on standard output (a row per size as it completes, with a note under it
// for a side whose runs fall into levels), the CSV (a row per run), the JSON (the context, every size with its
// figures, levels, comparison and runs, rewritten aside after each size) and the same table in Markdown.
#pragma once

#include "export/reporter.hpp"
#include "files/ab_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

// The table; `pairs` (the passes) gives the coverage of the intervals in its title.
std::unique_ptr<Reporter<AbSizeRecord>> ab_table_reporter(std::ostream &out, int pairs);

// Each creates its file at once; they throw std::runtime_error naming the file when they cannot write it.
std::unique_ptr<Reporter<AbSizeRecord>> ab_csv_reporter(const std::string &path);
std::unique_ptr<Reporter<AbSizeRecord>> ab_json_reporter(const std::string &path);
// The table as GitHub-flavoured Markdown (export/markdown.hpp), the context in a line above it, the levels and
// reasons under it; rewritten after every size.
std::unique_ptr<Reporter<AbSizeRecord>> ab_markdown_reporter(const std::string &path, int pairs);

}  // namespace sweep
