// A run as the fields of its JSON object, and read back: the loop, the start and how its job ended (the figure, and
// whether the job had to be ended after its result line, or the failure with its reason, command and standard
// error). Shared by every file that holds runs, so that a run reads the same in each; each verb's run adds the
// fields of its place (a sweep's run number, an ab run's side, pass and position).
#pragma once

#include "benchmark/benchmark_job.hpp"
#include "model/run.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace sweep {

void add_job_outcome(nlohmann::json &item, const JobResult &result);

// Round-trip tails as a JSON item holds them: "round_trips" (the count) and "percentiles_us", an object keyed "50",
// "90", "99", "99.9", "99.99" and "max". Read back from an item that has "percentiles_us" (nullopt when it has
// none); throws std::invalid_argument for a key missing, a figure that is not a number at or above 0 or below the
// one before it, or a count that is not a positive whole number.
void add_tails(nlohmann::json &item, const RoundTripTails &tails);
std::optional<RoundTripTails> tails_from_json(const nlohmann::json &item);

// The inverse of add_job_outcome: the figure (with ended_after_result), or the failure, its status by name
// ("exit-nonzero" when the name is unknown or missing), reason, command and standard error. Throws
// std::invalid_argument ("'-1.0' is not a latency") for a figure that is not a number at or above 0.
JobResult job_outcome_from_json(const nlohmann::json &item);

// loop, started_utc, started_s and wall_s, and the job's outcome.
nlohmann::json run_json(const Run &run);

// The inverse of run_json; a run without a loop gets `loop`. Throws as job_outcome_from_json does, and the JSON
// library's exceptions for a field of the wrong type.
Run run_from_json(const nlohmann::json &item, std::int64_t loop = 0);

// When the run started, in seconds since its verb started: its "started_s" (or an older file's "start_s" or
// "since_start_s"); nullopt when it does not say.
std::optional<double> run_start_s(const nlohmann::json &item);

}  // namespace sweep
