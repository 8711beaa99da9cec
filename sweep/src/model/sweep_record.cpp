/*
 * Works out a size's figures from its runs anew at each call and stores none: a failed run adds to
 * the failure count but gives no latency and no tails.
 */
#include "model/sweep_record.hpp"

#include "model/figures.hpp"

namespace sweep {

double bandwidth_mb_s(std::int64_t size, double latency_us)
{
    // 4,000 bytes in 2 us give 2,000; a negative or NaN latency fails the test too and gives 0.
    return latency_us > 0.0 ? static_cast<double>(size) / latency_us : 0.0;
}

std::vector<double> SizeRecord::latencies_us() const
{
    std::vector<double> figures;
    for (const RunRecord &run : runs) {
        if (run.result.ok()) {
            figures.push_back(run.result.latency_us);
        }
    }
    return figures;
}

int SizeRecord::failures() const
{
    int failed = 0;
    for (const RunRecord &run : runs) {
        failed += run.result.ok() ? 0 : 1;
    }
    return failed;
}

std::optional<RoundTripTails> SizeRecord::tails() const
{
    std::vector<RoundTripTails> timed;
    for (const RunRecord &run : runs) {
        if (run.result.ok() && run.result.tails) {
            timed.push_back(*run.result.tails);
        }
    }
    if (timed.empty()) {
        return std::nullopt;
    }
    RoundTripTails tails;
    for (std::size_t i = 0; i < RoundTripTails::points; ++i) {
        std::vector<double> values;
        for (const RoundTripTails &one : timed) {
            values.push_back(one.one_way_us[i]);
        }
        // Each point has its own median, so neighbouring points may come from different runs.
        tails.one_way_us[i] = median_of(values);
    }
    // Counts add up, though each run weighed the same in the medians whatever its count.
    for (const RoundTripTails &one : timed) {
        tails.count += one.count;
    }
    return tails;
}

}  // namespace sweep
