#!/usr/bin/env bash
# The figures of docs/figures.md#one-job-for-a-whole-matrix-or-sweep: the one-job engine (--engine job) against one
# launch per run (--engine runs), in the same run of this script, in parts (PARTS, default "matrix agreement run at-once"):
#
#   matrix     the core matrix with its defaults (every core this process may run on, 15 runs a pair) once on each
#              engine, and once on the one job with every core in a pair each round (--concurrent all): wall time,
#              timed round trips a pair, the ratio of the wall times
#   agreement  each core pair's figure from the one job against `latency` alone on the same two cores (the other
#              engine: one job of two ranks a run), matrices of CORES cores (default the first 6), one window a
#              pair of AGREE_LOOP round trips (default 20000), the engines in turn ROUNDS_AGREE times (default 15):
#              per pair the median of its rounds' ratios, over all rounds and over the rounds whose two windows
#              met the same level (both below SPLIT_US, default 0.35 us, or both above), then the median over the
#              pairs; this says whether the ranks that wait beside a pair disturb it
#   at-once    the core matrix of every core on the one job with 1 pair a round and with each count of AT_ONCE
#              (default "2 3 all"), in turn ROUNDS_AT_ONCE times (default 2): wall time, and each count's pairs
#              against one at a time, as the median over the pairs of the ratio of their figures (the lower level
#              each pair is judged on, from --summary) and of their medians, both engines' windows pooled a pair
#   run-wall   the default sweep (0 to 4 MiB, 5 runs a size) on each engine, ROUNDS_WALL rounds (default 1), the
#              engines in alternating order: the median wall time of each and their ratio
#   run-medians  sweeps of RUN_SIZES (default 8,64K) alternating engines ROUNDS_RUN times (default 5), the order
#              alternating too: each round's medians, then per size the median of the sweeps' medians on each, their
#              ratio, the median of the rounds' ratios, and in how many rounds the two met the same level (within
#              1.5 times of each other)
#   run        both of the above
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
#   bench/one_job_engine.sh [mpich|openmpi] [-- NAME=VALUE...]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: PARTS (default
# "matrix agreement run at-once"), CORES, ROUNDS, ROUNDS_WALL, ROUNDS_RUN, RUN_SIZES, ROUNDS_AGREE, AGREE_LOOP,
# SPLIT_US, AT_ONCE, ROUNDS_AT_ONCE, PAIR, ROUNDS_LEVELS, LEVEL_SIZES, HOG, GAP_BLOCK_S, GAP_BLOCKS, KEEP=1 leaves
# the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
for word in "${extra[@]}"; do
  [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || { echo "one_job_engine: '$word' is not NAME=VALUE" >&2; exit 2; }
done
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"
parts=${PARTS:-matrix agreement run at-once} cores=${CORES:-} rounds=${ROUNDS:-2} rounds_run=${ROUNDS_RUN:-5}
at_once=${AT_ONCE:-2 3 all} rounds_at_once=${ROUNDS_AT_ONCE:-2} rounds_agree=${ROUNDS_AGREE:-15} agree_loop=${AGREE_LOOP:-20000} split_us=${SPLIT_US:-0.35}
rounds_wall=${ROUNDS_WALL:-1} run_sizes=${RUN_SIZES:-8,64K}
pair=${PAIR:-8,9} rounds_levels=${ROUNDS_LEVELS:-20} level_sizes=${LEVEL_SIZES:-8 65536 1048576}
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
  csv_awk '{ t[value("a") "-" value("b")] += value("loop") } END { for (p in t) print t[p] }' "$1" | median
}

# Each pair's median of a matrix CSV, "a-b median" a line, sorted by pair.
pair_medians() {
  medians "$1" | sed 's/,/-/' | sort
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
  echo "## agreement: cores $cores, $rounds_agree rounds of one window a pair on each engine, in turn, --loop $agree_loop"
  # One window a pair on each engine a round, the engines in turn (in_turn: which goes first alternates), so that
  # a pair's two windows of a round lie seconds apart and mostly meet the same level of the machine.
  agree_one() { # ENGINE ROUND
    "$tool" matrix --cores "$cores" --engine "$1" --repeats 1 --loop "$agree_loop" --csv "$work/a-$1-$2.csv" \
      >/dev/null 2>"$work/a-$1-$2.err" || { cat "$work/a-$1-$2.err" >&2; return 1; }
  }
  agree_job() { agree_one job "$1"; }
  agree_runs() { agree_one runs "$1"; }
  for ((r = 1; r <= rounds_agree; ++r)); do
    in_turn "$r" agree_job agree_runs "$r"
  done
  # "pair round job_us runs_us" a line.
  for ((r = 1; r <= rounds_agree; ++r)); do
    join <(csv_awk '{ print value("a") "-" value("b"), value("latency_us") }' "$work/a-job-$r.csv" | sort) \
      <(csv_awk '{ print value("a") "-" value("b"), value("latency_us") }' "$work/a-runs-$r.csv" | sort) | awk -v r="$r" '{ print $1, r, $2, $3 }'
  done >"$work/a-paired"
  # Per pair: the median of its rounds' ratios job/runs, over all rounds, and over the rounds whose two windows
  # lie on the same side of SPLIT_US (both at the lower level, or both at the upper one: like with like).
  echo "pair: median ratio job/runs (rounds), at the lower level (rounds), at the upper level (rounds); split $split_us us"
  awk -v cut="$split_us" "$statistics_awk"'{ key = $1; ratio = $3 / $4; all[key] = all[key] " " ratio; na[key]++
      if ($3 < cut && $4 < cut) { lo[key] = lo[key] " " ratio; nl[key]++ }
      if ($3 >= cut && $4 >= cut) { hi[key] = hi[key] " " ratio; nh[key]++ } }
    function med(list, n) { return n == 0 ? "-" : sprintf("%.3f", median_of_words(list)) }
    END { for (k in all) printf "%s %s %d %s %d %s %d\n", k, med(all[k], na[k]), na[k], med(lo[k], nl[k]), nl[k],
      med(hi[k], nh[k]), nh[k] }' "$work/a-paired" | sort -V >"$work/a-ratios"
  awk '{ printf "  %-7s %7s (%2d)  %7s (%2d)  %7s (%2d)\n", $1, $2, $3, $4, $5, $6, $7 }' "$work/a-ratios"
  for column in 2 4 6; do
    values=$(awk -v c="$column" '$c != "-" { print $c }' "$work/a-ratios")
    name=$([ "$column" = 2 ] && echo "all rounds" || { [ "$column" = 4 ] && echo "lower level" || echo "upper level"; })
    if [ -n "$values" ]; then
      printf '%s: median over %d pairs %.3f (from %.3f to %.3f)\n' "$name" "$(wc -l <<<"$values")" \
        "$(median <<<"$values")" "$(sort -g <<<"$values" | head -1)" "$(sort -g <<<"$values" | tail -1)"
    fi
  done
  echo "load: $(uptime)"
fi

if [[ " $parts " == *" at-once "* ]]; then
  echo
  echo "## at once: every core, one job, 1 pair a round against $at_once, in turn, $rounds_at_once rounds"
  printf '%-10s %6s %8s %24s %14s %14s\n' "pairs" round "wall s" "timed round trips/pair" "figure ratio" \
    "median ratio"
  for ((r = 1; r <= rounds_at_once; ++r)); do
    counts="1 $at_once"
    ((r % 2)) || counts="$(tr ' ' '\n' <<<"$at_once" | tac | paste -sd' ') 1"
    for k in $counts; do
      s=$(seconds "$work/c-$k-$r.out" "$work/c-$k-$r.err" "$tool" matrix --engine job --concurrent "$k" \
        --csv "$work/c-$k-$r.csv" --summary "$work/c-$k-$r.sum.csv")
      echo "$k $r $s $(round_trips_a_pair "$work/c-$k-$r.csv")" >>"$work/c-walls"
    done
  done
  for k in 1 $at_once; do
    # Each pair's figure (the summary's figure_us) and median (median_us) over the rounds, as the median of the
    # rounds'.
    csv_awk '{ print value("a") "-" value("b"), value("figure_us"), value("median_us") }' "$work"/c-"$k"-*.sum.csv |
      sort -k1,1 | awk "$statistics_awk"'{ f[$1] = f[$1] " " $2; m[$1] = m[$1] " " $3 }
        END { for (p in f) print p, median_of_words(f[p]), median_of_words(m[p]) }' | sort >"$work/c-$k.pairs"
  done
  while read -r k r s trips; do
    ratios=$(join "$work/c-$k.pairs" "$work/c-1.pairs" | awk '{ print $2 / $4, $3 / $5 }')
    printf '%-10s %6s %8s %24s %14.3f %14.3f\n' "$k" "$r" "$s" "$trips" "$(cut -d' ' -f1 <<<"$ratios" | median)" \
      "$(cut -d' ' -f2 <<<"$ratios" | median)"
  done <"$work/c-walls"
  echo "(the ratios are of all rounds' pairs pooled, the same on each line of a count)"
  echo "load: $(uptime)"
fi

# A part named, or `run` for both of the run parts.
part() { [[ " $parts " == *" $1 "* ]] || { [[ $1 == run-* ]] && [[ " $parts " == *" run "* ]]; }; }

if part run-wall; then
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
fi

if part run-medians; then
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
fi

# The processes below $1 (its children, theirs, ...), one pid a line.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

if [[ " $parts " == *" levels "* ]] || [[ " $parts " == *" gaps "* ]]; then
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
fi
