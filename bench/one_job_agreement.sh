#!/usr/bin/env bash
# A part of bench/one_job_engine.sh (docs/figures.md#one-job-for-a-whole-matrix-or-sweep): the one-job engine
# (--engine job) against one launch per run (--engine runs), its part agreement:
#
#   agreement  each core pair's figure from the one job against `latency` alone on the same two cores (the other
#              engine: one job of two ranks a run), matrices of CORES cores (default the first 6), one window a
#              pair of AGREE_LOOP round trips (default 20000), the engines in turn ROUNDS_AGREE times (default 15):
#              per pair the median of its rounds' ratios, over all rounds and over the rounds whose two windows
#              met the same level (both below SPLIT_US, default 0.35 us, or both above), then the median over the
#              pairs; this says whether the ranks that wait beside a pair disturb it
#
#   bench/one_job_agreement.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: CORES, ROUNDS_AGREE,
# AGREE_LOOP, SPLIT_US, KEEP=1 leaves the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/one_job_common.sh
. "$root/bench/one_job_common.sh"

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
