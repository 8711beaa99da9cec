#!/usr/bin/env bash
# The figures of docs/figures.md#one-job-for-a-whole-matrix-or-sweep: the one-job engine (--engine job) against one
# launch per run (--engine runs), in the same run of this script, in three parts (PARTS, default all three):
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
#   run        the default sweep (0 to 4 MiB, 5 runs a size) once on each engine (wall time), then sweeps of 8 B and
#              64 KiB alternating engines ROUNDS_RUN times (default 5): the median of the sweeps' medians a size on
#              each, and their ratio
#
#   bench/one_job_engine.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: PARTS, CORES, ROUNDS,
# ROUNDS_RUN, ROUNDS_AGREE, AGREE_LOOP, SPLIT_US, AT_ONCE, ROUNDS_AT_ONCE, KEEP=1 leaves the files in
# /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/median.sh
. "$root/bench/median.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"
parts=${PARTS:-matrix agreement run at-once} cores=${CORES:-} rounds=${ROUNDS:-2} rounds_run=${ROUNDS_RUN:-5}
at_once=${AT_ONCE:-2 3 all} rounds_at_once=${ROUNDS_AT_ONCE:-2} rounds_agree=${ROUNDS_AGREE:-15} agree_loop=${AGREE_LOOP:-20000} split_us=${SPLIT_US:-0.35}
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
    join <(awk -F, 'FNR > 1 { print $1 "-" $2, $6 }' "$work/a-job-$r.csv" | sort) \
      <(awk -F, 'FNR > 1 { print $1 "-" $2, $6 }' "$work/a-runs-$r.csv" | sort) | awk -v r="$r" '{ print $1, r, $2, $3 }'
  done >"$work/a-paired"
  # Per pair: the median of its rounds' ratios job/runs, over all rounds, and over the rounds whose two windows
  # lie on the same side of SPLIT_US (both at the lower level, or both at the upper one: like with like).
  echo "pair: median ratio job/runs (rounds), at the lower level (rounds), at the upper level (rounds); split $split_us us"
  awk -v cut="$split_us" '{ key = $1; ratio = $3 / $4; all[key] = all[key] " " ratio; na[key]++
      if ($3 < cut && $4 < cut) { lo[key] = lo[key] " " ratio; nl[key]++ }
      if ($3 >= cut && $4 >= cut) { hi[key] = hi[key] " " ratio; nh[key]++ } }
    function med(list, n,   v, i, j, t) { if (n == 0) return "-"; split(substr(list, 2), v, " ")
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
      return sprintf("%.3f", (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }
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
    # Each pair's figure (the summary's figure_us, its 5th column) and median (its third last: the levels before
    # it are quoted and hold commas) over the rounds, as the median of the rounds'.
    awk -F, 'FNR > 1 { print $1 "-" $2, $5, $(NF - 2) }' "$work"/c-"$k"-*.sum.csv | sort -k1,1 |
      awk '{ f[$1] = f[$1] " " $2; m[$1] = m[$1] " " $3; n[$1]++ }
        function med(list, c,   v, i, j, t) { split(substr(list, 2), v, " ")
          for (i = 1; i <= c; ++i) for (j = i + 1; j <= c; ++j) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
          return (c % 2) ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2 }
        END { for (p in f) print p, med(f[p], n[p]), med(m[p], n[p]) }' | sort >"$work/c-$k.pairs"
  done
  while read -r k r s trips; do
    ratios=$(join "$work/c-$k.pairs" "$work/c-1.pairs" | awk '{ print $2 / $4, $3 / $5 }')
    printf '%-10s %6s %8s %24s %14.3f %14.3f\n' "$k" "$r" "$s" "$trips" "$(cut -d' ' -f1 <<<"$ratios" | median)" \
      "$(cut -d' ' -f2 <<<"$ratios" | median)"
  done <"$work/c-walls"
  echo "(the ratios are of all rounds' pairs pooled, the same on each line of a count)"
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
