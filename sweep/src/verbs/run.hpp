// The `run` verb's body: every size, --repeats runs each in the order of runner/schedule.hpp, the loop count
// chosen per size (runner/calibration.hpp), each size handed to the reporters (export/) as soon as it completes.
#pragma once

#include "base/exit_status.hpp"
#include "export/reporter.hpp"
#include "files/sweep_record.hpp"
#include "runner/engine.hpp"
#include "settings/run.hpp"

#include <ostream>

namespace sweep {

// Runs the sweep, its launcher checked first (runner/program_checks.hpp); returns the exit status (success,
// runs_failed: a run failed, refused: a launcher or program that cannot be used, or a file that cannot be written,
// interrupted).
ExitStatus run_sweep(SweepSettings settings, std::ostream &out, std::ostream &err);

// The sweep's runs, those a resumed sweep lacks, measured on `engine` (the one `run_sweep` makes: one launch a run,
// or SizesJob) and handed to `reporters`, already told the context; `started`, the sweep's start. The exit status as
// run_sweep's.
ExitStatus measure_sweep(const SweepSettings &settings, RunEngine &engine, Reporters<SizeRecord> &reporters,
                         std::ostream &err, std::chrono::system_clock::time_point started);

}  // namespace sweep
