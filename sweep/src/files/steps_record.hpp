// The files' form of `steps`' records (model/steps_record.hpp): a named step or an unclear one as a JSON item and a
// CSV row, and the curve as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "model/steps_record.hpp"

namespace sweep {

// A step's JSON item: outcome, reason, direction (rises or falls), below_bytes, at_bytes, below_us, at_us, jump_us and
// ratio (medians; null where the bisection stopped before it judged the jump), the summaries of each with their
// intervals (below, at, jump; ratio_interval, the ratio's), the coarse sweep's interval it came from
// (searched_from_bytes, searched_to_bytes) and the halvings.
nlohmann::json step_json(const FoundStep &step);

// The curve: one item a size of the coarse sweep, {bytes, latency: summary}.
nlohmann::json curve_json(const std::vector<CurvePoint> &curve);

// The CSV of the named and unclear steps, one row each.
std::vector<std::string> steps_csv_header();
std::vector<std::string> steps_csv_row(const FoundStep &step);

}  // namespace sweep
