// The `run` verb's reporters: the table on standard output (a row per size as it completes), the CSV (a row per
// size, on disk at once) and the JSON (the whole sweep, every run included, rewritten aside after each size).
#pragma once

#include "export/reporter.hpp"
#include "files/sweep_record.hpp"

#include <ostream>
#include <string>

namespace sweep {

// The table; `repeats` gives the coverage of the median's interval in its title.
std::unique_ptr<Reporter<SizeRecord>> sweep_table_reporter(std::ostream &out, int repeats);

// Both create their file at once (so a file that cannot be written is known before anything runs); they throw
// std::runtime_error naming the file when they cannot write it.
std::unique_ptr<Reporter<SizeRecord>> sweep_csv_reporter(const std::string &path);
std::unique_ptr<Reporter<SizeRecord>> sweep_json_reporter(const std::string &path);

}  // namespace sweep
