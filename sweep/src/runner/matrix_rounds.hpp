// The matrix measured one launch of the benchmark a run: the rounds of runner/schedule.hpp in turn, the pairs of a
// round at once, each its own job waited for on a thread of its own, each pair's placement checked
// (launch/placement_probe.hpp) before its first run here; with --loop auto a short trial run on the first pair that
// can be placed sets the loop of every pair. Every run, pair that cannot be placed and failure goes to the reporters
// as it happens; a pair whose run fails or hangs ends alone, the others of its round go on, and the matrix stops
// after that round. The other engine, one MPI job for the whole matrix, is runner/matrix_job_engine.hpp.
#pragma once

#include "export/reporter.hpp"
#include "launch/mpi_library.hpp"
#include "model/matrix_record.hpp"
#include "runner/job_loop.hpp"
#include "runner/matrix_settings.hpp"
#include "runner/schedule.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

namespace sweep {

// The MPI library, from latency-mpi-version placed as `pair`'s ranks would be.
MpiLibrary probe_pair_library(const MatrixSettings &settings, LauncherFamily family, const PairRecord &pair);

// Measures `rounds` over `pairs` (the matrix's, in unordered_pairs order), adding each run to its pair. `loop` is
// the resumed file's loop, which the runs measured now keep to with --loop auto (0: none). Exceptions of the
// reporters (a file that cannot be written) end the matrix once every job of the round has ended, and pass on.
MatrixEnding measure_in_rounds(const MatrixSettings &settings, LauncherFamily family, std::vector<PairRecord> &pairs,
                               const std::vector<MatrixRound> &rounds, std::int64_t loop,
                               Reporter<MatrixRecord> &reporters, JobLoop &jobs, std::ostream &err);

}  // namespace sweep
