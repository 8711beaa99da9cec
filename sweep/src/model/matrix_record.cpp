/*
 * Looks pairs up in either order, lists the pairs of a set of nodes, and takes a pair's median
 * over its runs. The name pairs are built from the index pairs, so one position means the same two
 * nodes in both lists.
 */
#include "model/matrix_record.hpp"

#include "model/figures.hpp"

namespace sweep {

// The result points into `pairs` and is valid only while that vector's elements stay in place.
const PairRecord *find_pair(const std::vector<PairRecord> &pairs, const std::string &a, const std::string &b)
{
    for (const PairRecord &pair : pairs) {
        if ((pair.a == a && pair.b == b) || (pair.a == b && pair.b == a)) {
            return &pair;
        }
    }
    return nullptr;
}

std::vector<std::pair<std::size_t, std::size_t>> unordered_index_pairs(std::size_t count)
{
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        // Fewer than two nodes give no pairs.
        for (std::size_t j = i + 1; j < count; ++j) {
            pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

std::vector<std::pair<std::string, std::string>> unordered_pairs(const std::vector<std::string> &nodes)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto &[i, j] : unordered_index_pairs(nodes.size())) {
        pairs.emplace_back(nodes[i], nodes[j]);
    }
    return pairs;
}

double PairRecord::median_us() const
{
    std::vector<double> figures;
    for (const PairRun &run : runs) {
        figures.push_back(run.latency_us);
    }
    return median_of(figures);
}

}  // namespace sweep
