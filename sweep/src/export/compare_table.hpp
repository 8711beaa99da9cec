// `compare`'s table, notes and summary, on a stream and as Markdown: pure functions of the verdicts
// (stats/sweep_verdicts.hpp).
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "export/terminal.hpp"
#include "stats/sweep_verdicts.hpp"

namespace sweep {

struct CompareReport {
    // Above the table, when the ratio of the medians lies far outside the band at many sizes that no verdict could
    // judge (large_change_line); empty otherwise.
    std::string headline;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;  // under the table: why sizes are unclear, each reason once
    std::string summary;             // "20 same, 3 unclear, 1 REGRESSED, 0 improved of 24 sizes (...)"
};

// A change too large to pass unseen: when at least half the sizes compared are unclear with a ratio of medians
// beyond 1 + 2 x threshold (or below its inverse), one line that says so and points to `ab`, which can judge them;
// "" otherwise. The verdicts stay what they are: a size is only given a word its interval supports.
std::string large_change_line(const SweepsVerdicts &verdicts, double threshold);

CompareReport compare_report(const SweepsVerdicts &verdicts, double threshold, std::size_t base_sweeps,
                             std::size_t new_sweeps);

void print_compare_report(const CompareReport &report, std::ostream &out);

// The report as Markdown, with `context_line` above it. Throws std::runtime_error naming the file when it cannot be
// written.
void write_compare_markdown(const CompareReport &report, const std::string &path, const std::string &context_line);

}  // namespace sweep
