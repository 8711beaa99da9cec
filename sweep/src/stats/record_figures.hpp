// The statistics of a verb's record, filled in from its runs.
#pragma once

#include "model/ab_record.hpp"
#include "model/sweep_record.hpp"

namespace sweep {

// The summary and levels of a sweep's size from the runs it has so far.
void summarize_runs(SizeRecord &record);

// Fills the summaries (at `confidence`), the levels and the comparison (at `look_confidence`) from the runs and
// pairs.
void summarize(AbSizeRecord &record, double look_confidence = 0.95, double confidence = 0.95);

}  // namespace sweep
