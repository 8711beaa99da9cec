// The result of one message size in `ab`: two variants, base and new, measured in pairs.
#pragma once

#include "model/figures.hpp"
#include "model/run.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sweep {

// The two sides, in this order everywhere: index 0 is the base, 1 the new variant.
inline constexpr int base_side = 0;
inline constexpr int new_side = 1;
inline constexpr std::array<const char *, 2> side_names = {"base", "new"};

// A run of one side: its place in the pairs.
struct AbRun : Run {
    int side = base_side;
    int pass = 0;      // from 1; the pair is (pass, size)
    int position = 1;  // 1: the first run of its pair, 2: the second
};

struct AbSizeRecord {
    std::int64_t size = 0;
    std::int64_t loop = 0;
    std::int64_t skip = 0;
    double threshold = 0.05;
    std::vector<AbRun> runs;           // every run kept, in the order measured
    std::vector<Pair> pairs;           // the passes whose two runs both succeeded
    std::array<Summary, 2> summaries;  // of each side's figures
    std::array<Levels, 2> levels;      // of each side's figures, in the order measured
    PairedComparison comparison;       // at the size's last look (stats/sequential.hpp), or of its pairs so far
    int failures = 0;
    bool complete = false;  // its verdict is final: decided at a look, or the last look taken
};

}  // namespace sweep
