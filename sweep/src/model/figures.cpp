#include "model/figures.hpp"

#include <algorithm>

namespace sweep {

double median_of(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    // Selected, not sorted: the middle one, and for an even count the largest of the lower half beside it.
    const std::size_t n = samples.size();
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return n % 2 == 1 ? *middle : (*std::max_element(samples.begin(), middle) + *middle) / 2.0;
}

double order_statistic(std::vector<double> &samples, std::size_t rank)
{
    const auto at = samples.begin() + static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

}  // namespace sweep
