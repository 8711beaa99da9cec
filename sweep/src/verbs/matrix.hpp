// The `matrix` verb: the benchmark between every pair of the given cores or hosts, rank 0 placed on the first
// and rank 1 on the second by the launcher's own placement, each pair checked to have landed where asked before
// it is measured; the medians as a table, a heatmap and a report of the slow pairs. By default the runs go in
// --repeats passes over the pairs, one run of each pair per pass, so that a disturbance of a few seconds touches
// one run of many pairs, which their medians ignore, rather than every run of a few pairs. With --concurrent K the
// pairs go in rounds of up to K pairs that share no node, each pair its own job, all of a round at once; a pair
// whose job fails or hangs ends alone, the others of its round go on.
#pragma once

#include <ostream>

#include "base/exit_status.hpp"
#include "export/reporter.hpp"
#include "model/matrix_record.hpp"
#include "runner/matrix_engine.hpp"
#include "runner/matrix_settings.hpp"

#include <memory>

namespace sweep {

// Runs the matrix; returns the exit status: success, runs_failed (a pair could not be placed or a run failed),
// refused (unusable input: a launcher that cannot place ranks, an unreadable resume file), picture_failed (the
// heatmap could not be drawn), unclear (with fail_unclear, a pair left unclear), interrupted.
ExitStatus run_matrix(const MatrixSettings &settings, std::ostream &out, std::ostream &err);

// The same matrix measured on the engine `choose` gives (run_matrix's: choose_matrix_engine), asked only when there
// are runs to measure; `more`, when given, is told everything the matrix's own reporters are, after them.
ExitStatus run_matrix_on(const MatrixSettings &settings, const ChooseMatrixEngine &choose,
                         std::unique_ptr<Reporter<MatrixRecord>> more, std::ostream &out, std::ostream &err);

}  // namespace sweep
