#!/usr/bin/env bash
# What the send-delay layer (bench/send_delay.cpp) really adds to latency's one-way figure: PAIRS pairs of runs
# back to back, one without the layer and one with it (SEND_DELAY_US=DELAY_US), in a random order within each
# pair, and per size the median of each kind, the median of the paired differences (delayed minus plain) with
# the range of the middle half of them, and how many pairs rose at all. A spin of d microseconds costs more
# than d (the clock reads around it), so the rise is the figure to use where a known delay is wanted.
#
#   bench/send_delay_cost.sh [mpich|openmpi]      (default mpich)
#
# Environment: DELAY_US (default 0.1), SIZES (default "8 1024"), PAIRS (default 30), LOOP (timed round trips
# per run, default 20000, after as many untimed ones), CORES (two core numbers, default 12,13), BUILD_DIR as in
# bench/arguments.sh. SLOW_CPU=N passes SEND_DELAY_CPU=N to the ranks: only the rank on CPU N delays, so the
# round trip holds one delay instead of two and the one-way figure gains half of it (N one of CORES), or
# nothing (N not one of them).
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
delay=${DELAY_US:-0.1}
sizes=${SIZES:-8 1024}
pairs=${PAIRS:-30}
loop=${LOOP:-20000}
cores=${CORES:-12,13}
slow_cpu=${SLOW_CPU:-}
read -r -a size_words <<<"$sizes"
for size in "${size_words[@]}"; do
  [[ $size =~ ^[0-9]+$ ]] || { echo "$(basename "$0"): SIZES holds '$size', not a size in bytes" >&2; exit 2; }
done

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"
layer=$build/bench/send_delay.so

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

delayed_env=("LD_PRELOAD=$layer" "SEND_DELAY_US=$delay")
if [ -n "$slow_cpu" ]; then delayed_env+=("SEND_DELAY_CPU=$slow_cpu"); fi

# One run of each kind at SIZE; its one-way microseconds, or "failed" when it gives no figure in 20 s, go to
# $work/last.KIND.
plain() { record plain -- "$build/latency" "$loop" "$1" "$loop"; } # size
delayed() { record delayed "${delayed_env[@]}" -- "$build/latency" "$loop" "$1" "$loop"; } # size
record() { # kind [NAME=VALUE...] -- program args...
  local kind=$1 value
  shift
  value=$(launch_limit=20 launch "$@" | cut -f2) || true
  printf '%s\n' "${value:-failed}" >"$work/last.$kind"
}

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
quartiles() { # numbers on stdin -> "first third" quartile, by the nearest rank
  sort -g | awk '{ v[NR] = $1 } END { q1 = int((NR + 3) / 4); q3 = NR + 1 - q1; print v[q1], v[q3] }'
}

echo "# $mpi, cores $cores, delay $delay us${slow_cpu:+ on CPU $slow_cpu only}, $pairs pairs, loop $loop," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((p = 1; p <= pairs; p++)); do
  for size in "${size_words[@]}"; do
    in_turn "$RANDOM" plain delayed "$size"
    a=$(cat "$work/last.plain")
    b=$(cat "$work/last.delayed")
    if [ "$a" = failed ] || [ "$b" = failed ]; then
      echo "pair $p size $size: a run failed, pair left out" >&2
      continue
    fi
    echo "$a" >>"$work/plain.$size"
    echo "$b" >>"$work/delayed.$size"
    awk -v a="$a" -v b="$b" 'BEGIN { print b - a }' >>"$work/rise.$size"
  done
done

printf 'size_bytes\tplain_us\tdelayed_us\trise_us\trise_middle_half_us\tpairs_risen\n'
for size in "${size_words[@]}"; do
  [ -s "$work/rise.$size" ] || { printf '%s\tno complete pair\n' "$size"; continue; }
  read -r q1 q3 < <(quartiles <"$work/rise.$size")
  risen=$(awk '$1 > 0 { n++ } END { printf "%d/%d", n, NR }' "$work/rise.$size")
  awk -v z="$size" -v a="$(median <"$work/plain.$size")" -v b="$(median <"$work/delayed.$size")" \
    -v r="$(median <"$work/rise.$size")" -v q1="$q1" -v q3="$q3" -v n="$risen" \
    'BEGIN { printf "%d\t%.3f\t%.3f\t%.3f\t[%.3f, %.3f]\t%s\n", z, a, b, r, q1, q3, n }'
done
