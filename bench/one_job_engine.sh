#!/usr/bin/env bash
# The figures of docs/figures.md#one-job-for-a-whole-matrix-or-sweep: the one-job engine (--engine job) against one
# launch per run (--engine runs), in the same run of this script, in three parts (PARTS, default all three):
#
#   matrix     the core matrix with its defaults (every core this process may run on, 15 runs a pair) once on each
#              engine, and once on the one job with every core in a pair each round (--concurrent all): wall time,
#              timed round trips a pair, the ratio of the wall times
#   agreement  each core pair's figure from the one job against `latency` alone on the same two cores (the other
#              engine: one job of two ranks a run), matrices of CORES cores (default the first 6) alternating
#              engines ROUNDS times (default 2): the median over the pairs of the ratio of their medians, and its
#              range; this says whether the ranks that wait beside a pair disturb it
#   run        the default sweep (0 to 4 MiB, 5 runs a size) once on each engine (wall time), then sweeps of 8 B and
#              64 KiB alternating engines ROUNDS_RUN times (default 5): the median of the sweeps' medians a size on
#              each, and their ratio
#
#   bench/one_job_engine.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: PARTS, CORES, ROUNDS,
# ROUNDS_RUN, KEEP=1 leaves the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/median.sh
. "$root/bench/median.sh"
parts=${PARTS:-matrix agreement run} cores=${CORES:-} rounds=${ROUNDS:-2} rounds_run=${ROUNDS_RUN:-5}
keep=${KEEP:-0}
work=/tmp/one-job-engine.$$
mkdir -p "$work"
trap '[ "$keep" = 1 ] || rm -rf "$work"' EXIT
tool=$build/latency-sweep
[ -n "$cores" ] || cores=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | head -6 | paste -sd,)

echo "load: $(uptime)"
echo "library: $(library_name), build $build"

# Seconds a command takes, its output to the files given.
seconds() {
  local out=$1 err=$2 start end
  shift 2
  start=$(date +%s.%N)
  "$@" >"$out" 2>"$err" || { echo "failed: $*" >&2; cat "$err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'
}

# The timed round trips a pair of a matrix CSV: the sum of its runs' loops, the median over the pairs.
round_trips_a_pair() {
  awk -F, 'FNR > 1 { t[$1 "-" $2] += $4 } END { for (p in t) print t[p] }' "$1" | median
}

# Each pair's median of a matrix CSV, "a-b median" a line, sorted by pair.
pair_medians() {
  awk -F, 'FNR > 1 { print $1 "-" $2, $6 }' "$@" | sort -k1,1 -k2g |
    awk '{ v[$1] = v[$1] " " $2; n[$1]++ } END { for (p in v) { split(substr(v[p], 2), a, " "); m = n[p];
           printf "%s %s\n", p, (m % 2) ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 } }' | sort
}

if [[ " $parts " == *" matrix "* ]]; then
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
fi

if [[ " $parts " == *" agreement "* ]]; then
  echo
  echo "## agreement: cores $cores, $rounds rounds of one matrix on each engine, alternating"
  for ((r = 1; r <= rounds; ++r)); do
    for engine in job runs; do
      s=$(seconds "$work/a-$engine-$r.out" "$work/a-$engine-$r.err" "$tool" matrix --cores "$cores" \
        --engine "$engine" --csv "$work/a-$engine-$r.csv")
      echo "round $r, $engine: $s s"
    done
  done
  join <(pair_medians "$work"/a-job-*.csv) <(pair_medians "$work"/a-runs-*.csv) >"$work/a-joined"
  awk '{ printf "%s %.4f\n", $1, $2 / $3 }' "$work/a-joined" >"$work/a-ratios"
  echo "pair, job median us, runs median us, ratio:"
  join "$work/a-joined" "$work/a-ratios" | awk '{ printf "  %-7s %8.3f %8.3f %7.3f\n", $1, $2, $3, $4 }'
  printf 'median ratio over %d pairs: %.3f (from %.3f to %.3f)\n' "$(wc -l <"$work/a-ratios")" \
    "$(cut -d' ' -f2 "$work/a-ratios" | median)" "$(cut -d' ' -f2 "$work/a-ratios" | sort -g | head -1)" \
    "$(cut -d' ' -f2 "$work/a-ratios" | sort -g | tail -1)"
  echo "load: $(uptime)"
fi

if [[ " $parts " == *" run "* ]]; then
  echo
  echo "## run: the default sweep"
  job=$(seconds "$work/r-job.out" "$work/r-job.err" "$tool" run --engine job)
  runs=$(seconds "$work/r-runs.out" "$work/r-runs.err" "$tool" run --engine runs)
  awk -v j="$job" -v r="$runs" 'BEGIN { printf "wall: job %.1f s, runs %.1f s, runs / job %.1f\n", j, r, r / j }'
  echo "## run: 8 B and 64 KiB, $rounds_run rounds alternating engines"
  for ((r = 1; r <= rounds_run; ++r)); do
    for engine in job runs; do
      "$tool" run --engine "$engine" --sizes 8,64K --csv "$work/s-$engine-$r.csv" >/dev/null 2>"$work/s.err" ||
        { cat "$work/s.err" >&2; exit 1; }
    done
  done
  printf '%-8s %14s %14s %8s\n' size "job median us" "runs median us" ratio
  for size in 8 65536; do
    j=$(for f in "$work"/s-job-*.csv; do awk -F, -v s=$size 'NR > 1 && $2 == s { print $8 }' "$f"; done | median)
    r=$(for f in "$work"/s-runs-*.csv; do awk -F, -v s=$size 'NR > 1 && $2 == s { print $8 }' "$f"; done | median)
    awk -v s=$size -v j="$j" -v r="$r" 'BEGIN { printf "%-8s %14.3f %14.3f %8.3f\n", s, j, r, j / r }'
  done
  echo "load: $(uptime)"
fi
