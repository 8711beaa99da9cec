// The exit statuses of latency-sweep, all in one place: every verb's body returns one of these, and main turns it
// into the process's status once. The help of each verb (cli/) says which of them it can end with.
//
// 1 and 3 each carry two meanings, by verb: 1 is a measured change for `compare` and `ab` (a size regressed) and
// failed runs for `run`, `steps` and `matrix` (a run failed, or a pair could not be placed); 3 is a picture that
// could not be drawn for `plot`, `steps` and `matrix`, and a failed run for `ab` (whose 1 is taken by a regression).
#pragma once

#include <ostream>

namespace sweep {

enum class ExitStatus : int {
    success = 0,         // done: nothing regressed, nothing failed
    regressed = 1,       // compare, ab: a size regressed
    runs_failed = 1,     // run, steps, matrix: a run failed (or, in a matrix, a pair could not be placed)
    refused = 2,         // bad input: options, files, programs or a launcher that cannot be used, a failed write
    picture_failed = 3,  // plot, steps, matrix: gnuplot missing or failed, the picture not drawn
    ab_run_failed = 3,   // ab: a run failed
    unclear = 4,         // with --fail-unclear: nothing regressed or failed, but a verdict was left unclear
    interrupted = 130,   // Ctrl-C (or SIGTERM, SIGHUP, SIGQUIT): 128 + SIGINT, whichever of them arrived
};

// The status as the process exits with it.
constexpr int exit_code(ExitStatus status)
{
    return static_cast<int>(status);
}

// The number, as tests and messages show a status.
inline std::ostream &operator<<(std::ostream &out, ExitStatus status)
{
    return out << exit_code(status);
}

}  // namespace sweep
