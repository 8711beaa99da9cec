// The one-job engine of `matrix`: latency-matrix started once under the launcher, one rank on each node of the
// matrix (but the excluded ones), the launcher's placement checked from the ranks' own reports before anything is
// measured, and every window handed to the reporters as its line arrives, so that a job that dies keeps every
// window measured before.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "export/reporter.hpp"
#include "files/matrix_record.hpp"
#include "runner/job_loop.hpp"
#include "runner/matrix_settings.hpp"

namespace sweep {

// Whether `family` can start one job over `nodes` of `kind`: empty when it can, otherwise why not.
std::string job_engine_problem(LauncherFamily family, NodeKind kind);

// Measures what `pairs` (the matrix's, in unordered_pairs order of settings.nodes) are missing up to `wanted` (each
// pair's runs when the job ends), but the pairs of excluded nodes, in one job; each window measured is added to its
// pair and reported. `loop` is the resumed file's loop (0: none). A job ended after its last line is counted in `jobs`.
// Exceptions of the reporters (a file that cannot be written) end the job and pass on.
MatrixEnding measure_in_one_job(const MatrixSettings &settings, LauncherFamily family, std::vector<PairRecord> &pairs,
                                const std::vector<std::size_t> &wanted, std::int64_t loop,
                                Reporter<MatrixRecord> &reporters, JobLoop &jobs, std::ostream &err);

}  // namespace sweep
