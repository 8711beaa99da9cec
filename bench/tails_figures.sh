#!/usr/bin/env bash
# The figures of single round trips' tails (docs/tails.md), from latency-sizes under latency-sweep's own launch
# words, at 8 B:
#
#   cost    the cost of timing each round trip: one job of RUNS runs, each measured twice back to back, without
#           and with the per-round-trip clock (latency-sizes --tails-paired, the order alternating), and the
#           median of each kind, the median of the paired ratios (timed / untimed) and the clock's p50 beside
#           them
#   delay   TRIALS rounds of two jobs, one with the send-delay layer (bench/send_delay.cpp, every
#           DELAY_EVERY-th send of each rank held DELAY_US) and one without, in alternating order; per job the
#           median over its RUNS windows of the 50th and 99.9th percentiles, and whether the delayed job's 99.9th
#           stands at least 10 us above its median with its median within 5% of the plain job's
#   delay-paired  the same two kinds like with like: TRIALS jobs, each with the layer preloaded and RUNS runs,
#           each run measured twice in a row (latency-sizes --tails-delay-paired: the layer turned off and on by
#           MPI_Pcontrol, the order alternating); per job the medians over its runs of each kind's 50th and 99.9th
#           percentiles and the median of the runs' paired ratios of the 50th (delayed / undelayed), and whether
#           the delayed 99.9th stands 10 us above its median with that paired ratio within 5% of 1
#
#   bench/tails_figures.sh [mpich|openmpi]      (default mpich)
#
# Environment: PART (cost, delay, both or delay-paired, default both), RUNS (windows per job, default 30 for cost, 5 for
# delay, 11 for delay-paired), LOOP (timed round trips a window, default 20000, after as many untimed), TRIALS (default 10), DELAY_US
# (default 20), DELAY_EVERY (default 500), CORES (default 12,13), BUILD_DIR as in bench/arguments.sh. Run it under
# flock /tmp/latency-timing.lock; it prints the load average beside the figures.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
part=${PART:-both}
loop=${LOOP:-20000}
trials=${TRIALS:-10}
delay=${DELAY_US:-20}
every=${DELAY_EVERY:-500}
cores=${CORES:-12,13}
case $part in cost | delay | both | delay-paired) ;;
*) echo "$(basename "$0"): PART is '$part', not cost, delay, both or delay-paired" >&2; exit 2 ;;
esac
for value in "$loop" "$trials" "$every" "${RUNS:-1}"; do
  [[ $value =~ ^[1-9][0-9]*$ ]] || { echo "$(basename "$0"): '$value' is not a whole number from 1" >&2; exit 2; }
done

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
layer=$build/bench/send_delay.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }
runs_of() { for _ in $(seq 1 "$1"); do echo "$loop 8 $loop"; done; } # count -> the run lines

if [ "$part" = cost ] || [ "$part" = both ]; then
  runs=${RUNS:-30}
  runs_of "$runs" | launch_limit=120 launch -- "$build/latency-sizes" --tails-paired >"$work/paired"
  [ "$(grep -c '^paired' "$work/paired")" -eq "$runs" ] || { echo "cost: the job gave no $runs lines" >&2; exit 1; }
  untimed=$(awk '{ print $3 }' "$work/paired" | median)
  timed=$(awk '{ print $4 }' "$work/paired" | median)
  ratio=$(awk '{ print $4 / $3 }' "$work/paired" | median)
  p50=$(awk '{ print $7 }' "$work/paired" | median)
  printf '%s cost at 8 B, cores %s, %s paired windows of %s: untimed %.4f us, timed %.4f us, median ratio %.4f ' \
    "$mpi" "$cores" "$runs" "$loop" "$untimed" "$timed" "$ratio"
  printf '(%+.2f%%), timed p50 %.4f us; load %s\n' "$(awk -v r="$ratio" 'BEGIN { print (r - 1) * 100 }')" "$p50" "$(load)"
fi

if [ "$part" = delay-paired ]; then
  runs=${RUNS:-11}
  met=0
  tail_met=0
  printf '%s delay %s us every %s sends, cores %s, %s paired windows of %s a job, layer off and on in turn\n' \
    "$mpi" "$delay" "$every" "$cores" "$runs" "$loop"
  printf '%-5s %-20s %-20s %-12s %-6s %s\n' trial "off p50 p99.9" "on p50 p99.9" "paired ratio" met load
  for trial in $(seq 1 "$trials"); do
    if ! runs_of "$runs" | launch_limit=120 launch "LD_PRELOAD=$layer" "SEND_DELAY_US=$delay" \
      "SEND_DELAY_EVERY=$every" -- "$build/latency-sizes" --tails-delay-paired >"$work/pairs" ||
      [ "$(grep -c '^delay-paired' "$work/pairs")" -ne "$runs" ]; then
      printf '%-5s failed; load %s\n' "$trial" "$(load)"
      continue
    fi
    op50=$(awk '{ print $7 }' "$work/pairs" | median)
    op999=$(awk '{ print $10 }' "$work/pairs" | median)
    dp50=$(awk '{ print $15 }' "$work/pairs" | median)
    dp999=$(awk '{ print $18 }' "$work/pairs" | median)
    ratio=$(awk '{ printf "%.4f\n", $15 / $7 }' "$work/pairs" | median)
    ok=no
    if awk -v r="$ratio" -v b="$dp50" -v t="$dp999" 'BEGIN { exit !(t - b >= 10 && r <= 1.05 && r >= 0.95) }'; then
      ok=yes
      met=$((met + 1))
    fi
    awk -v b="$dp50" -v t="$dp999" 'BEGIN { exit !(t - b >= 10) }' && tail_met=$((tail_met + 1))
    printf '%-5s %-20s %-20s %-12s %-6s %s\n' "$trial" "$op50 $op999" "$dp50 $dp999" "$ratio" "$ok" "$(load)"
    echo "$op50 $op999 $dp50 $dp999" >>"$work/trials"
  done
  echo "$mpi delay-paired: both met in $met of $trials; the 99.9th 10 us above the median in $tail_met of" \
    "$trials; undelayed p99.9 - p50: median $(awk '{ print $2 - $1 }' "$work/trials" | median) us"
fi

if [ "$part" = delay ] || [ "$part" = both ]; then
  runs=${RUNS:-5}
  # One job's line "p50 p99.9 max" (medians over its windows) into $work/last.KIND, or "failed".
  job() { # kind [NAME=VALUE...]
    local kind=$1
    shift
    if runs_of "$runs" | launch_limit=60 launch "$@" -- "$build/latency-sizes" --tails >"$work/out.$kind" &&
      [ "$(grep -c 'tails' "$work/out.$kind")" -eq "$runs" ]; then
      printf '%s %s %s\n' "$(awk '{ print $5 }' "$work/out.$kind" | median)" \
        "$(awk '{ print $8 }' "$work/out.$kind" | median)" "$(awk '{ print $10 }' "$work/out.$kind" | median)" \
        >"$work/last.$kind"
    else
      echo failed >"$work/last.$kind"
    fi
  }
  plain() { job plain; }
  delayed() { job delayed "LD_PRELOAD=$layer" "SEND_DELAY_US=$delay" "SEND_DELAY_EVERY=$every"; }
  met=0
  printf '%s delay %s us every %s sends, cores %s, %s windows of %s a job\n' "$mpi" "$delay" "$every" "$cores" "$runs" "$loop"
  printf '%-5s %-26s %-26s %-6s %s\n' trial "plain p50 p99.9 max" "delayed p50 p99.9 max" met load
  for trial in $(seq 1 "$trials"); do
    in_turn "$trial" plain delayed || true
    read -r pp50 pp999 pmax <"$work/last.plain" || true
    read -r dp50 dp999 dmax <"$work/last.delayed" || true
    ok=no
    if [ "$pp50" != failed ] && [ "$dp50" != failed ] &&
      awk -v a="$pp50" -v b="$dp50" -v t="$dp999" 'BEGIN { exit !(t - b >= 10 && b <= a * 1.05 && b >= a * 0.95) }'; then
      ok=yes
      met=$((met + 1))
    fi
    printf '%-5s %-26s %-26s %-6s %s\n' "$trial" "$pp50 $pp999 ${pmax:-}" "$dp50 $dp999 ${dmax:-}" "$ok" "$(load)"
    echo "$pp50 $pp999 $dp50 $dp999" >>"$work/trials"
  done
  tail_met=$(awk '$3 != "failed" && $4 - $3 >= 10' "$work/trials" | wc -l)
  plain_tail=$(awk '$1 != "failed" { print $2 - $1 }' "$work/trials" | median)
  echo "$mpi delay: both met in $met of $trials; the 99.9th 10 us above the median in $tail_met of $trials;" \
    "over the trials, median p50 plain $(awk '{ print $1 }' "$work/trials" | median) us, delayed" \
    "$(awk '{ print $3 }' "$work/trials" | median) us; plain p99.9 - p50: median $plain_tail us"
fi
