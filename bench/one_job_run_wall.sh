#!/usr/bin/env bash
# A part of bench/one_job_engine.sh (docs/figures.md#one-job-for-a-whole-matrix-or-sweep): the one-job engine
# (--engine job) against one launch per run (--engine runs), its part run-wall:
#
#   run-wall   the default sweep (0 to 4 MiB, 5 runs a size) on each engine, ROUNDS_WALL rounds (default 1), the
#              engines in alternating order: the median wall time of each and their ratio
#
#   bench/one_job_run_wall.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: ROUNDS_WALL, KEEP=1 leaves
# the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/one_job_common.sh
. "$root/bench/one_job_common.sh"

echo
echo "## run: the default sweep, wall time, $rounds_wall rounds alternating engines"
for ((r = 1; r <= rounds_wall; ++r)); do
  wall_of() { # engine
    local s
    s=$(seconds "$work/r-$1.out" "$work/r-$1.err" "$tool" run --engine "$1" --csv "$work/r-$1-$r.csv")
    echo "round $r, $1: $s s (load $(cut -d' ' -f1 /proc/loadavg))"
    echo "$s" >>"$work/r-$1.walls"
  }
  wall_job() { wall_of job; }
  wall_runs() { wall_of runs; }
  in_turn "$r" wall_job wall_runs
done
j=$(median <"$work/r-job.walls") r=$(median <"$work/r-runs.walls")
awk -v j="$j" -v r="$r" 'BEGIN { printf "wall, median: job %.1f s, runs %.1f s, runs / job %.1f\n", j, r, r / j }'
echo "load: $(uptime)"
