#include "stats/statistics.hpp"

#include <algorithm>
#include <cmath>

namespace sweep {

namespace {

// P(B <= k) for B ~ Binomial(n, 1/2), summed in logs so that large n stays exact enough.
double binomial_half_cdf(std::size_t n, std::size_t k)
{
    double total = 0.0;
    for (std::size_t i = 0; i <= k && i <= n; ++i) {
        const double log_term = std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(i) + 1) -
                                std::lgamma(static_cast<double>(n - i) + 1) - static_cast<double>(n) * std::log(2.0);
        total += std::exp(log_term);
    }
    return std::min(total, 1.0);
}

}  // namespace

MedianInterval median_interval(std::size_t n, double confidence)
{
    if (n == 0) {
        return {};
    }
    // [x(k), x(n-k+1)] misses the median when fewer than k samples lie on one side of it:
    // coverage = 1 - 2 P(B <= k-1). Take the largest k that still reaches the confidence; k = 1 is [min, max].
    MedianInterval best{1, n, 1.0 - 2.0 * binomial_half_cdf(n, 0)};
    for (std::size_t k = 2; 2 * k <= n + 1; ++k) {
        const double coverage = 1.0 - 2.0 * binomial_half_cdf(n, k - 1);
        if (coverage < confidence) {
            break;
        }
        best = {k, n - k + 1, coverage};
    }
    return best;
}

Summary summarize(std::vector<double> samples, double confidence)
{
    Summary summary;
    if (samples.empty()) {
        return summary;
    }
    std::sort(samples.begin(), samples.end());
    const MedianInterval interval = median_interval(samples.size(), confidence);
    summary.count = samples.size();
    summary.min = samples.front();
    summary.max = samples.back();
    summary.median = median_of(samples);
    summary.ci_low = samples[interval.lower_rank - 1];
    summary.ci_high = samples[interval.upper_rank - 1];
    summary.ci_coverage = interval.coverage;
    double sum = 0.0;
    for (double sample : samples) {
        sum += sample;
    }
    summary.mean = sum / static_cast<double>(samples.size());
    double squares = 0.0;
    for (double sample : samples) {
        squares += (sample - summary.mean) * (sample - summary.mean);
    }
    summary.stddev = samples.size() > 1 ? std::sqrt(squares / static_cast<double>(samples.size() - 1)) : 0.0;
    return summary;
}

}  // namespace sweep
