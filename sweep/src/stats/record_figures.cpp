/*
 * Rebuilds a record's summaries and levels from its runs at each call, replacing the earlier ones.
 */
#include "stats/record_figures.hpp"

#include "stats/levels.hpp"
#include "stats/paired.hpp"
#include "stats/statistics.hpp"

namespace sweep {

void summarize_runs(SizeRecord &record)
{
    const std::vector<double> figures = record.latencies_us();
    record.summary = summarize(figures);
    record.levels = find_levels(figures);
}

void summarize(AbSizeRecord &record, double look_confidence, double confidence)
{
    for (int side : {base_side, new_side}) {
        std::vector<double> figures;
        for (const AbRun &run : record.runs) {
            // Failed runs are left out; a side with none left gets a summary of count 0.
            if (run.side == side && run.result.ok()) {
                figures.push_back(run.result.latency_us);
            }
        }
        record.summaries[side] = summarize(figures, confidence);
        record.levels[side] = find_levels(figures);
    }
    // Reads record.pairs, not the runs filtered above, so the pairs must be filled in first.
    record.comparison = compare_pairs(record.pairs, record.threshold, look_confidence);
}

}  // namespace sweep
