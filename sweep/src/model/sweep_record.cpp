#include "model/sweep_record.hpp"

namespace sweep {

double bandwidth_mb_s(std::int64_t size, double latency_us)
{
    return latency_us > 0.0 ? static_cast<double>(size) / latency_us : 0.0;
}

}  // namespace sweep
