#!/usr/bin/env bash
# A part of bench/one_job_engine.sh (docs/figures.md#one-job-for-a-whole-matrix-or-sweep): the one-job engine
# (--engine job) against one launch per run (--engine runs), its part at-once:
#
#   at-once    the core matrix of every core on the one job with 1 pair a round and with each count of AT_ONCE
#              (default "2 3 all"), in turn ROUNDS_AT_ONCE times (default 2): wall time, and each count's pairs
#              against one at a time, as the median over the pairs of the ratio of their figures (the lower level
#              each pair is judged on, from --summary) and of their medians, both engines' windows pooled a pair
#
#   bench/one_job_at_once.sh [mpich|openmpi]      (default mpich)
#
# Prints `uptime` first and last: other jobs on the machine move these figures. Environment: AT_ONCE, ROUNDS_AT_ONCE,
# KEEP=1 leaves the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/one_job_common.sh
. "$root/bench/one_job_common.sh"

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
