#!/usr/bin/env bash
# A part of bench/one_job_engine.sh (docs/figures.md#one-job-for-a-whole-matrix-or-sweep): the one-job engine
# (--engine job) against one launch per run (--engine runs), its parts levels and gaps (PARTS, default both):
#
#   levels     one job of latency-sizes that stays up against fresh launches of `latency`, run by run, on the
#              cores PAIR (default 8,9), ROUNDS_LEVELS rounds (default 20) of each size of LEVEL_SIZES (bytes,
#              default "8 65536 1048576"), the two in alternating order, each run at the sweep's loop and warm-up
#              for that size (LOOP_<size>, SKIP_<size> override them, FRESH_SKIP_<size> the fresh runs' warm-up
#              alone); while the fresh run measures, the job's
#              ranks are stopped (SIGSTOP), so that its waiting rank cannot disturb it. Every pair is a line
#              (round, size, job us, fresh us, their ratio); then per size the median of each, the median of the
#              pairs' ratios, and in how many pairs the two met the same level (within 1.5 times of each other).
#              HOG=1 adds a spinning competitor on each of the two cores.
#   gaps       on the same job and cores: how often the level changes from one run to the next, in blocks of about
#              GAP_BLOCK_S seconds (default 10) of runs of the job back to back, runs of the job with a fresh
#              launch's pause between them, and fresh launches, GAP_BLOCKS times (default 2) in turn, at the first
#              size of LEVEL_SIZES
#              Extra words after the library (`-- NAME=VALUE ...`) go to latency-sizes' environment in levels and
#              gaps (a variant to test).
#
#   bench/one_job_levels.sh [mpich|openmpi] [-- NAME=VALUE...]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: PARTS, PAIR, ROUNDS_LEVELS,
# LEVEL_SIZES, LOOP_<size>, SKIP_<size>, FRESH_SKIP_<size>, HOG, GAP_BLOCK_S, GAP_BLOCKS, KEEP=1 leaves the files in
# /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/one_job_common.sh
. "$root/bench/one_job_common.sh"
[ -n "${PARTS:-}" ] || parts="levels gaps"

# The processes below $1 (its children, theirs, ...), one pid a line.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

echo
echo "## levels and gaps: one job of latency-sizes that stays up, and fresh launches of latency, cores $pair"
IFS=, read -r core_a core_b <<<"$pair"
# The sweep's own loop and warm-up for each size, from a sweep of one run a size on these cores.
size_list=$(tr ' ' '\n' <<<"$level_sizes" | paste -sd,)
"$tool" run --engine runs --sizes "$size_list" --repeats 1 --cores "$pair" --csv "$work/l-calibration.csv" \
  >/dev/null 2>"$work/l-calibration.err" || { cat "$work/l-calibration.err" >&2; exit 1; }
declare -A loop_of skip_of
for size in $level_sizes; do
  loop_of[$size]=$(csv_awk -v s="$size" 'value("size_bytes") == s { print value("loop") }' "$work/l-calibration.csv")
  skip_of[$size]=$(csv_awk -v s="$size" 'value("size_bytes") == s { print value("skip") }' "$work/l-calibration.csv")
  override=LOOP_$size; [ -z "${!override:-}" ] || loop_of[$size]=${!override}
  override=SKIP_$size; [ -z "${!override:-}" ] || skip_of[$size]=${!override}
  override=FRESH_SKIP_$size
  echo "size $size: loop ${loop_of[$size]}, skip ${skip_of[$size]}${!override:+ (fresh runs: ${!override})}"
done
[ ${#extra[@]} -eq 0 ] || echo "latency-sizes' environment: ${extra[*]}"
# This script, the launchers and their helpers keep off the two measuring cores, as latency-sweep does.
others=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , '\n' |
  awk -F- -v a="$core_a" -v b="$core_b" '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) if (c != a && c != b) print c }' |
  paste -sd,)
taskset -pc "$others" $$ >/dev/null
hogs=""
if [ "${HOG:-0}" = 1 ]; then
  # A competitor on each measuring core, as another job's process there would be: the two engines' ranks then
  # share their cores with it under the scheduler.
  for core in "$core_a" "$core_b"; do
    taskset -c "$core" timeout 600 sh -c 'while :; do :; done' &
    hogs+=" $!"
  done
  echo "a spinning competitor on each of cores $pair:$hogs"
fi
coproc SIZES_JOB { cores=$pair launch "${extra[@]}" -- "$build/latency-sizes" 2>"$work/l-job.err"; }
job_in=${SIZES_JOB[1]} job_out=${SIZES_JOB[0]} job_pid=$SIZES_JOB_PID
ranks=""
# Under set -e a failing kill (the ranks and hogs are gone by the end) would end the trap before the folder
# is removed, and the script with status 1.
trap '[ -z "$ranks" ] || kill -CONT $ranks 2>/dev/null || true; [ -z "$hogs" ] || kill $hogs 2>/dev/null || true
      [ "$keep" = 1 ] || rm -rf "$work"' EXIT
job_run() { # size -> the job's figure
  local line
  echo "${loop_of[$1]} $1 ${skip_of[$1]}" >&"$job_in"
  read -r -t 60 -u "$job_out" line || { echo "the job gave no result:" >&2; cat "$work/l-job.err" >&2; exit 1; }
  cut -f2 <<<"$line"
}
fresh_run() { # size -> a fresh launch's figure, the job's ranks stopped meanwhile
  local line
  kill -STOP $ranks
  local skip=${skip_of[$1]} fresh_skip=FRESH_SKIP_$1
  [ -z "${!fresh_skip:-}" ] || skip=${!fresh_skip}
  line=$(cores=$pair launch -- "$build/latency" "${loop_of[$1]}" "$1" "$skip" </dev/null 2>>"$work/l-fresh.err")
  kill -CONT $ranks
  cut -f2 <<<"$line"
}
job_run "${level_sizes%% *}" >/dev/null  # the job is up and its ranks are there
for pid in $(descendants "$job_pid"); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != latency-sizes ] || ranks+=" $pid"
done
[ -n "$ranks" ] || { echo "the job's ranks were not found" >&2; exit 1; }
echo "the job's ranks: $ranks; fresh runs bound as latency-sweep binds them"
: >"$work/l-pairs"
[[ " $parts " == *" levels "* ]] || rounds_levels=0
for ((r = 1; r <= rounds_levels; ++r)); do
  for size in $level_sizes; do
    if ((r % 2)); then j=$(job_run "$size"); f=$(fresh_run "$size"); else f=$(fresh_run "$size"); j=$(job_run "$size"); fi
    echo "$r $size $j $f" >>"$work/l-pairs"
  done
done
if [[ " $parts " == *" gaps "* ]]; then
  # How often the level changes from one run to the next: runs of the job back to back, runs of the job with
  # a fresh launch's pause between them (its ranks idle meanwhile), and fresh launches, in blocks of about the
  # same length of time, GAP_BLOCKS times each in turn. A change: the run's figure 1.5 times its predecessor's
  # or less than 1/1.5 of it.
  gap_size=${level_sizes%% *}
  start=$(date +%s.%N)
  fresh_run "$gap_size" >/dev/null
  fresh_s=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
  start=$(date +%s.%N)
  job_run "$gap_size" >/dev/null
  job_s=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
  block_s=${GAP_BLOCK_S:-10}
  n_fresh=$(awk -v b="$block_s" -v f="$fresh_s" 'BEGIN { n = int(b / f); print n < 5 ? 5 : n }')
  n_job=$(awk -v b="$block_s" -v j="$job_s" 'BEGIN { n = int(b / j); print n < 5 ? 5 : n }')
  echo "gaps at $gap_size B: a fresh run takes $fresh_s s, a run of the job $job_s s; blocks of about $block_s s"
  : >"$work/g-changes"
  block() { # name count command...
    local name=$1 count=$2 i prev="" value start
    shift 2
    start=$(date +%s.%N)
    : >"$work/g-block"
    for ((i = 0; i < count; ++i)); do "$@" >>"$work/g-block"; done
    awk -v name="$name" -v s="$start" -v e="$(date +%s.%N)" \
      'NR > 1 { q = $1 / p; c += (q > 1.5 || q < 1 / 1.5) } { p = $1; v[NR] = $1 }
       END { printf "%s %d %.1f %d\n", name, NR, e - s, c }' "$work/g-block" >>"$work/g-changes"
  }
  paused_job_run() { sleep "$fresh_s"; job_run "$1"; }
  for ((b = 1; b <= ${GAP_BLOCKS:-2}; ++b)); do
    block "job-back-to-back" "$n_job" job_run "$gap_size"
    block "job-with-pauses" "$n_fresh" paused_job_run "$gap_size"
    block "fresh-launches" "$n_fresh" fresh_run "$gap_size"
  done
  printf '%-18s %6s %8s %14s %16s\n' "block" runs seconds "level changes" "changes a second"
  awk '{ printf "%-18s %6d %8.1f %14d %16.2f\n", $1, $2, $3, $4, $4 / $3 }' "$work/g-changes"
fi
exec {job_in}>&-
wait "$job_pid" || true
[ -z "$hogs" ] || { kill $hogs 2>/dev/null; wait $hogs 2>/dev/null || true; hogs=""; }
if [[ " $parts " == *" levels "* ]]; then
printf '%-6s %-8s %12s %12s %8s\n' round size "job us" "fresh us" ratio
awk '{ printf "%-6s %-8s %12.3f %12.3f %8.3f\n", $1, $2, $3, $4, $3 / $4 }' "$work/l-pairs"
printf '%-8s %12s %12s %14s %12s\n' size "job median" "fresh median" "median ratio" "same level"
for size in $level_sizes; do
  awk -v s="$size" '$2 == s' "$work/l-pairs" >"$work/l-size"
  awk -v s="$size" -v j="$(cut -d' ' -f3 "$work/l-size" | median)" -v f="$(cut -d' ' -f4 "$work/l-size" | median)" \
    -v q="$(awk '{ print $3 / $4 }' "$work/l-size" | median)" \
    -v same="$(awk '{ r = $3 / $4; n += (r < 1.5 && r > 1 / 1.5) } END { printf "%d of %d", n, NR }' "$work/l-size")" \
    'BEGIN { printf "%-8s %12.3f %12.3f %14.3f %12s\n", s, j, f, q, same }'
done
fi
echo "load: $(uptime)"
