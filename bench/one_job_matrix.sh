#!/usr/bin/env bash
# A part of bench/one_job_engine.sh (docs/figures.md#one-job-for-a-whole-matrix-or-sweep): the one-job engine
# (--engine job) against one launch per run (--engine runs), its part matrix:
#
#   matrix     the core matrix with its defaults (every core this process may run on, 15 runs a pair) once on each
#              engine, and once on the one job with every core in a pair each round (--concurrent all): wall time,
#              timed round trips a pair, the ratio of the wall times
#
#   bench/one_job_matrix.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: KEEP=1 leaves the files in
# /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/one_job_common.sh
. "$root/bench/one_job_common.sh"

echo
echo "## matrix: every core this process may run on, the defaults"
job=$(seconds "$work/m-job.out" "$work/m-job.err" "$tool" matrix --engine job --csv "$work/m-job.csv")
runs=$(seconds "$work/m-runs.out" "$work/m-runs.err" "$tool" matrix --engine runs --csv "$work/m-runs.csv")
all=$(seconds "$work/m-all.out" "$work/m-all.err" "$tool" matrix --engine job --concurrent all \
  --csv "$work/m-all.csv")
pairs=$(($(wc -l <"$work/m-job.csv") - 1))
echo "windows (runs): $pairs; pairs: $(pair_medians "$work/m-job.csv" | wc -l)"
printf '%-28s %8s %22s\n' engine "wall s" "timed round trips/pair"
printf '%-28s %8s %22s\n' "job, one pair at a time" "$job" "$(round_trips_a_pair "$work/m-job.csv")"
printf '%-28s %8s %22s\n' "job, --concurrent all" "$all" "$(round_trips_a_pair "$work/m-all.csv")"
printf '%-28s %8s %22s\n' "runs, one pair at a time" "$runs" "$(round_trips_a_pair "$work/m-runs.csv")"
awk -v j="$job" -v r="$runs" -v a="$all" 'BEGIN { printf "runs / job: %.1f; runs / job --concurrent all: %.1f\n",
  r / j, r / a }'
echo "load: $(uptime)"
