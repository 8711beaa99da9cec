/*
 * Derives figures from a size's runs: a failed run is counted but gives no latency, so an index
 * into the latencies may differ from the run's.
 */
#include "model/sweep_record.hpp"

namespace sweep {

double bandwidth_mb_s(std::int64_t size, double latency_us)
{
    // 1000 bytes in 2 us gives 500.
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

}  // namespace sweep
