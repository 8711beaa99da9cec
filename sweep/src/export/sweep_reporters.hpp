// The `run` verb's reporters. The runner hands them a size after every run of it, with the runs it has so far:
//  - the table on standard output prints a size's row once the size is complete (its header with the first row,
//    none for a sweep that measured nothing); at the end the sizes left partial by an interrupt, a note under the
//    table for each size whose runs fall into levels (the size is marked "*"), and a warning when the runs per size
//    are too few for the median's interval to mean much;
//  - the CSV holds a row per size that has at least one run (a partial size shows its runs and its repeats);
//  - the JSON holds the context, every run measured, with its start, and each size's summary and levels;
//  - the Markdown holds the table with the context in a line above it.
// Both files are rewritten whole after every run (files/replace_file.hpp), so each is valid and complete at every
// step, even when the tool is killed.
#pragma once

#include "export/reporter.hpp"
#include "files/sweep_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

// Fewer runs per size than this draw the table's warning.
inline constexpr int repeats_for_interval = 5;

// "2 runs per size: the median's interval reaches only 50.00%; use --repeats 5 or more", or "" for enough runs.
std::string too_few_runs_warning(int repeats);

// The table; `repeats` gives the coverage of the median's interval in its title. With `tails` (run --tails), the
// table, the CSV and the Markdown have columns more: the one-way latency of single round trips at the 50th, 90th,
// 99th, 99.9th and 99.99th percentile and the slowest (SizeRecord::tails).
std::unique_ptr<Reporter<SizeRecord>> sweep_table_reporter(std::ostream &out, int repeats, bool tails = false);

// Both create their file at once (so a file that cannot be written is known before anything runs); they throw
// std::runtime_error naming the file when they cannot write it.
std::unique_ptr<Reporter<SizeRecord>> sweep_csv_reporter(const std::string &path, bool tails = false);
std::unique_ptr<Reporter<SizeRecord>> sweep_json_reporter(const std::string &path);
// The table of the terminal as Markdown (export/markdown.hpp): the context line, a row per size with at least one
// run, the levels' notes and the warning under it.
std::unique_ptr<Reporter<SizeRecord>> sweep_markdown_reporter(const std::string &path, int repeats, bool tails = false);

}  // namespace sweep
