#include "stats/statistics.hpp"

#include <algorithm>
#include <cmath>

namespace sweep {

namespace {

// log P(B = i) for B ~ Binomial(n, 1/2).
double log_binomial_half(std::size_t n, std::size_t i)
{
    return std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(i) + 1) -
           std::lgamma(static_cast<double>(n - i) + 1) - static_cast<double>(n) * std::log(2.0);
}

// The first term of the lower half whose exp() is not zero: every term below it is smaller than the least double
// (log below -800, where exp() gives exactly 0; the terms rise towards the middle), so summing from it gives the
// sum from i = 0 to the last bit, in a few times sqrt(n) terms rather than n.
std::size_t first_term_that_counts(std::size_t n)
{
    constexpr double negligible_log = -800.0;
    std::size_t low = 0, high = n / 2;  // log term at `high`, the middle, is above it for any n
    if (log_binomial_half(n, low) > negligible_log) {
        return 0;
    }
    while (high - low > 1) {  // log term at low <= negligible, at high above it
        const std::size_t middle = low + (high - low) / 2;
        (log_binomial_half(n, middle) > negligible_log ? high : low) = middle;
    }
    return high;
}

// P(B <= m), summed as median_interval sums it.
double lower_tail(std::size_t n, std::size_t m)
{
    double total = 0.0;
    for (std::size_t i = first_term_that_counts(n); i <= m; ++i) {
        total += std::exp(log_binomial_half(n, i));
    }
    return total;
}

}  // namespace

MedianInterval median_interval(std::size_t n, double confidence)
{
    if (n == 0) {
        return {};
    }
    // [x(k), x(n-k+1)] misses the median when fewer than k samples lie on one side of it:
    // coverage = 1 - 2 P(B <= k-1). Take the largest k that still reaches the confidence; k = 1 is [min, max].
    // P(B <= k-1) is summed as k grows, from i = 0 up in order (the terms that are exactly zero left out), so each
    // coverage is the same double that summing each anew would give, in O(sqrt(n)) terms in all.
    const std::size_t first = first_term_that_counts(n);
    double below = first == 0 ? std::exp(log_binomial_half(n, 0)) : 0.0;  // P(B <= k-1), before the clamp
    std::size_t summed = first == 0 ? 1 : first;                          // the terms i < summed are in `below`
    const auto coverage_at = [&](std::size_t k) {                         // of [x(k), x(n-k+1)]: the terms i < k summed
        for (; summed < k; ++summed) {
            below += std::exp(log_binomial_half(n, summed));
        }
        return 1.0 - 2.0 * std::min(below, 1.0);
    };
    MedianInterval best{1, n, coverage_at(1)};
    std::size_t k = 2;
    // Up to the first term that counts, P(B <= k-1) is 0 and the coverage 1: the largest such k, at once.
    if (first >= 2 && 1.0 >= confidence) {
        k = std::min(first, (n + 1) / 2);
        best = {k, n - k + 1, 1.0};
        ++k;
    }
    for (; 2 * k <= n + 1; ++k) {
        const double coverage = coverage_at(k);
        if (coverage < confidence) {
            break;
        }
        best = {k, n - k + 1, coverage};
    }
    return best;
}

MedianInterval GrowingMedianInterval::at(std::size_t n, double confidence)
{
    if (n <= exact_below || n < n_ || (n - n_) > exact_below || ++walked_ % reanchor_every == 0) {
        const MedianInterval exact = median_interval(n, confidence);
        if (n > exact_below && exact.lower_rank >= 2) {
            n_ = n;
            m_ = exact.lower_rank - 1;
            tail_ = lower_tail(n, m_);
            term_ = std::exp(log_binomial_half(n, m_));
        } else {
            n_ = 0;  // too near the edge to walk from: the next look is computed anew
        }
        return exact;
    }
    // Grow the sample one at a time: P_{n+1}(B <= m) = P_n(B <= m) - P_n(B = m) / 2, and
    // P_{n+1}(B = m) = P_n(B = m) (n + 1) / (2 (n + 1 - m)).
    for (; n_ < n; ++n_) {
        tail_ -= 0.5 * term_;
        term_ *= static_cast<double>(n_ + 1) / (2.0 * static_cast<double>(n_ + 1 - m_));
    }
    const auto coverage = [](double tail) { return 1.0 - 2.0 * std::min(tail, 1.0); };
    // Then the interval's lower rank k = m + 1: up while the next still reaches the confidence, down while this one
    // does not.
    while (2 * (m_ + 2) <= n + 1) {
        const double next_term = term_ * static_cast<double>(n - m_) / static_cast<double>(m_ + 1);
        if (coverage(tail_ + next_term) < confidence) {
            break;
        }
        tail_ += next_term;
        term_ = next_term;
        ++m_;
    }
    while (m_ > 1 && coverage(tail_) < confidence) {
        tail_ -= term_;
        term_ *= static_cast<double>(m_) / static_cast<double>(n - m_ + 1);
        --m_;
    }
    if (coverage(tail_) < confidence) {  // at the edge after all: anew
        n_ = 0;
        return median_interval(n, confidence);
    }
    return {m_ + 1, n - m_, coverage(tail_)};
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
