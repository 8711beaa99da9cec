// The `ab` verb's body: two variants of the benchmark (base and new: another binary, environment or cores)
// measured in pairs, in the order of runner/schedule.hpp (PairOrder), one loop per size for both sides
// (runner/calibration.hpp). Each size is judged on its pairs within one level (stats/paired.hpp) at looks whose
// error is spent as stats/error_spending.hpp says: after `repeats` passes over every size, further passes take
// only the sizes still unclear, until each is decided, has `max_repeats` pairs, or the time budget is used up. Every
// size goes to the reporters (export/) after each of its pairs, so the files hold every pair measured; the table prints
// each size once its verdict is final.
#pragma once

#include "base/exit_status.hpp"
#include "export/reporter.hpp"
#include "files/ab_record.hpp"
#include "launch/launcher_family.hpp"
#include "runner/engine.hpp"
#include "settings/ab.hpp"

#include <array>
#include <ostream>

namespace sweep {

// Runs every pair, the programs and launcher checked first (runner/program_checks.hpp); returns the exit status
// (success: no size regressed, regressed: a size regressed, refused: a program or launcher that cannot be used or a
// file that cannot be written, ab_run_failed: a run failed, unclear: a size left unclear under fail_unclear,
// interrupted).
ExitStatus run_ab(AbSettings settings, std::ostream &out, std::ostream &err);

// The pairs, those a resumed ab lacks, each side's runs measured on its engine (`engines[base_side]`,
// `engines[new_side]`; run_ab's: one launch a run of the side's benchmark) and handed to `reporters`, already told
// the context. The exit status as run_ab's.
ExitStatus measure_ab(const AbSettings &settings, const std::array<RunEngine *, 2> &engines,
                      Reporters<AbSizeRecord> &reporters, std::ostream &out, std::ostream &err);

}  // namespace sweep
