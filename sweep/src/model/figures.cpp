/*
 * Takes the median by sorting its own copy; no samples give 0.
 */
#include "model/figures.hpp"

#include <algorithm>

namespace sweep {

double median_of(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Sorted 1, 2, 4, 10 gives (2 + 4) / 2 = 3.
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

}  // namespace sweep
