// `steps`' reporters: the table on the terminal (the steps named, then the intervals left unclear and why), the
// CSV (a row a step named or unclear), the JSON (the context, the curve, the `steps` named, the `unclear` ones and
// the status, rewritten whole as the search goes) and the Markdown table.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "export/reporter.hpp"
#include "model/steps_record.hpp"

namespace sweep {

std::unique_ptr<Reporter<StepSearch>> steps_table_reporter(std::ostream &out, double threshold_us);
std::unique_ptr<Reporter<StepSearch>> steps_csv_reporter(const std::string &path);
std::unique_ptr<Reporter<StepSearch>> steps_json_reporter(const std::string &path);
std::unique_ptr<Reporter<StepSearch>> steps_markdown_reporter(const std::string &path, double threshold_us);

// The one line with which `run` and `plot` point at `steps` when a sweep's sizes (in any order, each with its
// summary) show a jump between neighbouring ones (stats/steps.hpp jump_between_neighbours), with its newline; ""
// when none does.
std::string steps_hint(std::vector<std::pair<std::int64_t, Summary>> sizes);

}  // namespace sweep
