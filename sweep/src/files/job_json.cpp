/*
 * Converts runs to JSON objects and back, in pairs that must agree on keys: run_json calls
 * add_job_outcome, which calls add_tails, and run_from_json goes through job_outcome_from_json to
 * tails_from_json. An item is a success when it has "latency_us" and a failure otherwise, so no
 * status is written for a success. Reading is strict about figures, which throw when malformed,
 * and lenient about a missing description, which gets a default.
 */
#include "files/job_json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace sweep {

void add_job_outcome(nlohmann::json &item, const JobResult &result)
{
    if (result.ok()) {
        item["latency_us"] = result.latency_us;
        // Written only when true; the reader takes a missing key as false.
        if (result.ended_after_result) {
            item["ended_after_result"] = true;
        }
        if (result.tails) {
            add_tails(item, *result.tails);
        }
        return;
    }
    item["failure"] = to_string(result.status);
    item["reason"] = result.reason;
    item["command"] = result.command;
    item["stderr"] = result.stderr_text;
}

void add_tails(nlohmann::json &item, const RoundTripTails &tails)
{
    nlohmann::json percentiles = nlohmann::json::object();
    for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
        // Key and figure are paired by index, and tails_from_json walks the same indexes, so
        // tail_keys() must stay in rising order for its check to hold.
        percentiles[tail_keys()[i]] = tails.one_way_us[i];
    }
    item["round_trips"] = tails.count;
    item["percentiles_us"] = percentiles;
}

std::optional<RoundTripTails> tails_from_json(const nlohmann::json &item)
{
    if (!item.contains("percentiles_us")) {
        return std::nullopt;
    }
    const nlohmann::json &percentiles = item["percentiles_us"];
    if (!percentiles.is_object()) {
        throw std::invalid_argument(fmt::format("percentiles_us '{}' is not an object", percentiles.dump()));
    }
    RoundTripTails tails;
    for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
        const std::string &key = tail_keys()[i];
        if (!percentiles.contains(key)) {
            throw std::invalid_argument(fmt::format("percentiles_us has no \"{}\"", key));
        }
        const nlohmann::json &figure = percentiles[key];
        // is_number comes first because get<double> throws the library's own error on other types.
        // Equal neighbours pass: 2.0 then 2.0 is accepted, 2.0 then 1.9 throws.
        if (!figure.is_number() || !std::isfinite(figure.get<double>()) || figure.get<double>() < 0.0 ||
            (i > 0 && figure.get<double>() < tails.one_way_us[i - 1])) {
            throw std::invalid_argument(fmt::format(
                "percentiles_us \"{}\" '{}' is not a latency at or above the one before", key, figure.dump()));
        }
        tails.one_way_us[i] = figure.get<double>();
    }
    // A missing count becomes null, which fails the integer test below, so percentiles without a
    // count throw.
    const nlohmann::json count = item.value("round_trips", nlohmann::json());
    if (!count.is_number_integer() || count.get<std::int64_t>() < 1) {
        throw std::invalid_argument(fmt::format("round_trips '{}' is not a count of round trips", count.dump()));
    }
    tails.count = count.get<std::int64_t>();
    return tails;
}

namespace {

// Matches against the names to_string gives, the same ones add_job_outcome writes. A failure
// status absent from this list reads back as exit_nonzero.
JobStatus failure_named(const std::string &name)
{
    for (JobStatus status : {JobStatus::launch_failed, JobStatus::exit_nonzero, JobStatus::misuse, JobStatus::no_result,
                             JobStatus::malformed, JobStatus::wrong_size, JobStatus::timed_out, JobStatus::interrupted,
                             JobStatus::flooded}) {
        if (to_string(status) == name) {
            return status;
        }
    }
    return JobStatus::exit_nonzero;
}

}  // namespace

JobResult job_outcome_from_json(const nlohmann::json &item)
{
    JobResult result;
    // The figure decides: an item that also holds "failure" is still read as a success.
    if (item.contains("latency_us")) {
        const nlohmann::json &figure = item["latency_us"];
        if (!figure.is_number() || !std::isfinite(figure.get<double>()) || figure.get<double>() < 0.0) {
            throw std::invalid_argument(fmt::format("'{}' is not a latency", figure.dump()));
        }
        result.latency_us = figure.get<double>();
        result.ended_after_result = item.value("ended_after_result", false);
        result.tails = tails_from_json(item);
        return result;
    }
    // Fetched as JSON rather than as a string, so a "failure" of another type falls back to
    // exit_nonzero instead of throwing; the text fields below do throw on a wrong type.
    const nlohmann::json failure = item.value("failure", nlohmann::json());
    result.status = failure.is_string() ? failure_named(failure.get<std::string>()) : JobStatus::exit_nonzero;
    result.reason = item.value("reason", "failed");
    result.command = item.value("command", "");
    result.stderr_text = item.value("stderr", "");
    return result;
}

nlohmann::json run_json(const Run &run)
{
    nlohmann::json item = {{"loop", run.loop},
                           {"started_utc", run.started_utc},
                           {"started_s", run.started_s},
                           {"wall_s", run.result.wall.count()}};
    add_job_outcome(item, run.result);
    return item;
}

std::optional<double> run_start_s(const nlohmann::json &item)
{
    // Tried in this order; a key whose value is not a number is passed over for the next.
    for (const char *key : {"started_s", "start_s", "since_start_s"}) {
        if (item.contains(key) && item[key].is_number()) {
            return item[key].get<double>();
        }
    }
    return std::nullopt;
}

Run run_from_json(const nlohmann::json &item, std::int64_t loop)
{
    Run run;
    run.loop = item.value("loop", loop);
    run.started_utc = item.value("started_utc", "");
    // An unknown start becomes 0.0, the same as a run started at once; run_start_s tells the two
    // apart.
    run.started_s = run_start_s(item).value_or(0.0);
    run.result = job_outcome_from_json(item);
    // Has to follow the assignment of run.result, which replaces the whole result and would
    // discard a wall time set earlier.
    if (item.contains("wall_s") && item["wall_s"].is_number()) {
        run.result.wall = std::chrono::duration<double>(item["wall_s"].get<double>());
    }
    return run;
}

}  // namespace sweep
