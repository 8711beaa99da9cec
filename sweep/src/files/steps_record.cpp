/*
 * Turns a FoundStep into a JSON item or a CSV row, and a coarse curve into a JSON array. Whether
 * the step was judged decides what is written: without a judgement its figures are null in the
 * JSON and blank in the CSV, so that the judgement's contents do not pass for measurements. The
 * CSV carries no direction, search range or halvings; those are in the JSON alone.
 */
#include "files/steps_record.hpp"

#include <fmt/format.h>

#include "files/figures_json.hpp"
#include "stats/steps.hpp"

namespace sweep {

nlohmann::json step_json(const FoundStep &step)
{
    nlohmann::json item;
    item["outcome"] = to_string(step.outcome);
    item["reason"] = step.reason;
    item["direction"] = step.falls ? "falls" : "rises";
    item["below_bytes"] = step.below_bytes;
    item["at_bytes"] = step.at_bytes;
    const StepJudgement &j = step.judgement;
    const auto median_or_null = [&](const Summary &summary) {
        return step.judged ? nlohmann::json(summary.median) : nlohmann::json();
    };
    item["below_us"] = median_or_null(j.below);
    item["at_us"] = median_or_null(j.at);
    item["jump_us"] = median_or_null(j.jump);
    item["ratio"] = median_or_null(j.ratio);
    // These keys are left out altogether for an unjudged step, unlike the medians above, whose
    // keys stay and hold null, so a reader has to test for them.
    if (step.judged) {
        item["below"] = summary_json(j.below);
        item["at"] = summary_json(j.at);
        item["jump"] = summary_json(j.jump);
        item["ratio_interval"] = {j.ratio.ci_low, j.ratio.ci_high};
    }
    item["searched_from_bytes"] = step.searched_from;
    item["searched_to_bytes"] = step.searched_to;
    item["halvings"] = step.halvings;
    return item;
}

nlohmann::json curve_json(const std::vector<CurvePoint> &curve)
{
    // Starts as an array so that an empty curve is written as [] and not as null.
    nlohmann::json items = nlohmann::json::array();
    for (const CurvePoint &point : curve) {
        items.push_back({{"bytes", point.size}, {"latency", summary_json(point.latency)}});
    }
    return items;
}

std::vector<std::string> steps_csv_header()
{
    return {"outcome",          "below_bytes",     "at_bytes",     "below_us",      "below_ci_low_us",
            "below_ci_high_us", "at_us",           "at_ci_low_us", "at_ci_high_us", "jump_us",
            "jump_ci_low_us",   "jump_ci_high_us", "ratio",        "reason"};
}

std::vector<std::string> steps_csv_row(const FoundStep &step)
{
    const StepJudgement &j = step.judgement;
    const auto figure = [&](double value) { return step.judged ? fmt::format("{:.6f}", value) : std::string(); };
    // The order must match steps_csv_header cell for cell, fourteen in each, since nothing here
    // ties a value to its column name.
    return {to_string(step.outcome),       std::to_string(step.below_bytes),
            std::to_string(step.at_bytes), figure(j.below.median),
            figure(j.below.ci_low),        figure(j.below.ci_high),
            figure(j.at.median),           figure(j.at.ci_low),
            figure(j.at.ci_high),          figure(j.jump.median),
            figure(j.jump.ci_low),         figure(j.jump.ci_high),
            figure(j.ratio.median),        step.reason};
}

}  // namespace sweep
