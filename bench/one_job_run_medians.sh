#!/usr/bin/env bash
# A part of bench/one_job_engine.sh (docs/figures.md#one-job-for-a-whole-matrix-or-sweep): the one-job engine
# (--engine job) against one launch per run (--engine runs), its part run-medians:
#
#   run-medians  sweeps of RUN_SIZES (default 8,64K) alternating engines ROUNDS_RUN times (default 5), the order
#              alternating too: each round's medians, then per size the median of the sweeps' medians on each, their
#              ratio, the median of the rounds' ratios, and in how many rounds the two met the same level (within
#              1.5 times of each other)
#
#   bench/one_job_run_medians.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: ROUNDS_RUN, RUN_SIZES,
# KEEP=1 leaves the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/one_job_common.sh
. "$root/bench/one_job_common.sh"

echo
echo "## run: sweeps of $run_sizes, $rounds_run rounds alternating engines (the order alternating too)"
sweep_of() { # engine: one sweep's medians, "size median" a line, to $work/s-ENGINE-ROUND
  "$tool" run --engine "$1" --sizes "$run_sizes" --csv "$work/s-$1-$r.csv" >/dev/null 2>"$work/s.err" ||
    { cat "$work/s.err" >&2; exit 1; }
  csv_awk '{ print value("size_bytes"), value("median_us") }' "$work/s-$1-$r.csv" >"$work/s-$1-$r"
}
sweep_job() { sweep_of job; }
sweep_runs() { sweep_of runs; }
for ((r = 1; r <= rounds_run; ++r)); do
  in_turn "$r" sweep_job sweep_runs
  echo "round $r: $(join "$work/s-job-$r" "$work/s-runs-$r" | awk '{ printf "%s B %.3f/%.3f  ", $1, $2, $3 }')"
done
printf '%-8s %14s %14s %18s %22s %12s\n' size "job median us" "runs median us" "ratio of medians" \
  "median of round ratios" "same level"
for size in $(awk '{ print $1 }' "$work/s-job-1"); do
  for ((r = 1; r <= rounds_run; ++r)); do
    join "$work/s-job-$r" "$work/s-runs-$r" | awk -v s="$size" '$1 == s { print $2, $3 }'
  done >"$work/s-size"
  awk -v s="$size" -v j="$(cut -d' ' -f1 "$work/s-size" | median)" -v f="$(cut -d' ' -f2 "$work/s-size" | median)" \
    -v q="$(awk '{ print $1 / $2 }' "$work/s-size" | median)" \
    -v same="$(awk '{ q = $1 / $2; n += (q < 1.5 && q > 1 / 1.5) } END { printf "%d of %d", n, NR }' "$work/s-size")" \
    'BEGIN { printf "%-8s %14.3f %14.3f %18.3f %22.3f %12s\n", s, j, f, j / f, q, same }'
done
echo "load: $(uptime)"
