// The paired comparison by signed ranks: the interval of the centre of the pairs' log ratios from their Walsh
// averages (the means of every two of them, each with itself too), as the signed-rank test gives it.
//
// Why it holds on this machine: a pair's two runs are measured in an order a coin decides, so whatever the
// machine does to the first and the second run of a pair (a flip between them, another job slowing one), which of
// the two is the new side's is a coin's toss, and the log ratio's noise is as likely one way as the other:
// symmetric about the change. The signed-rank interval needs no more than that symmetry (and no ties), and is
// narrower than the median's order-statistic interval of the same pairs (for noise near normal, as narrow as
// that one with about one and a half times the pairs).
//
// From n log ratios d(i): the M = n (n + 1) / 2 Walsh averages (d(i) + d(j)) / 2, i <= j, sorted; the interval
// [w(k + 1), w(M - k)] holds the centre with probability 1 - 2 P(W <= k), W the signed-rank statistic, whose
// exact law under symmetry is that of a sum of a random subset of 1..n. The narrowest k that reaches the
// confidence is taken; k = 0 is [min, max] of the d(i), as the order-statistic interval's widest. The estimate is
// the Walsh averages' median (Hodges and Lehmann's). The differences new - base get the same ranks of their own
// Walsh averages. Above `signed_rank_most` pairs the Walsh averages grow too many, and the median's order-
// statistic interval (stats/paired.hpp) is taken instead.
#pragma once

#include <cstddef>
#include <vector>

#include "model/figures.hpp"
#include "stats/statistics.hpp"

namespace sweep {

inline constexpr std::size_t signed_rank_most = 200;

// The ranks into the n (n + 1) / 2 sorted Walsh averages and the interval's exact coverage: the narrowest whose
// coverage reaches `confidence`, or [min, max] with the coverage it reaches when n is too small. n = 0: ranks 0.
MedianInterval signed_rank_interval(std::size_t n, double confidence);

// The comparison of the pairs' ratios new/base (and differences) by their Walsh averages at `confidence`, with
// its verdict (stats/verdict.hpp); more than signed_rank_most pairs: compare_pairs's. Fewer pairs than reach the
// confidence are unclear, as compare_pairs's are.
PairedComparison compare_pairs_signed_rank(const std::vector<Pair> &pairs, double threshold, double confidence);

}  // namespace sweep
