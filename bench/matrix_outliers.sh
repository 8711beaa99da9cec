#!/usr/bin/env bash
# Whether the matrix's outlier report finds a core made slower by a known amount, and only then: ROUNDS rounds of
# two matrices of the same cores with the matrix verb's defaults, one unmodified and one with bench/send_delay.cpp
# preloaded into the ranks so that every send made on core SLOW first spins for DELAY_US (a one-way figure of a
# pair with that core then gains about half of it, plus what the spin itself costs). Prints, per round, what each
# report named, then how many slow matrices named core SLOW alone and how many unmodified ones named anything.
#
#   bench/matrix_outliers.sh [mpich|openmpi] [-- further matrix options]      (default mpich)
#
# Environment: CORES (default: the last six cores this shell may run on), SLOW (default: the third of them),
# DELAY_US (default 0.5), ROUNDS (default 10), OUT (where the CSVs and reports go; default a fresh directory
# under /tmp), BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
if [ -z "${CORES:-}" ]; then
  CORES=$(last_usable_cores 6)
fi
IFS=, read -r -a core_list <<<"$CORES"
SLOW=${SLOW:-${core_list[2]}}
DELAY_US=${DELAY_US:-0.5}
ROUNDS=${ROUNDS:-10}
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
out=${OUT:-$(mktemp -d /tmp/matrix-outliers.XXXXXX)}
mkdir -p "$out"
layer=$build/bench/send_delay.so
mapfile -t plain < <(launcher_words)
mapfile -t slowed < <(launcher_words "LD_PRELOAD=$layer" "SEND_DELAY_US=$DELAY_US" "SEND_DELAY_CPU=$SLOW")

# What a report named: the cores that stand out, or "pairs" when only pairs did, or "none".
named() {
  if grep -q '^Stands out: ' "$1"; then
    sed -n 's/^Stands out: cores\{0,1\} //p' "$1" | sed 's/ (in [0-9]* of its [0-9]* pairs)//g; s/\.$//'
  elif grep -q '^Outliers: ' "$1"; then
    echo "pairs only"
  else
    echo none
  fi
}

echo "load: $(uptime)"
alone=0
any=0
for i in $(seq 1 "$ROUNDS"); do
  start=$(date +%s.%N)
  "$build/latency-sweep" matrix --cores "$CORES" "${extra[@]}" --csv "$out/plain$i.csv" -- "${plain[@]}" \
    >"$out/plain$i.txt" 2>"$out/plain$i.err"
  middle=$(date +%s.%N)
  "$build/latency-sweep" matrix --cores "$CORES" "${extra[@]}" --csv "$out/slow$i.csv" -- "${slowed[@]}" \
    >"$out/slow$i.txt" 2>"$out/slow$i.err"
  end=$(date +%s.%N)
  unmodified=$(named "$out/plain$i.txt")
  delayed=$(named "$out/slow$i.txt")
  [ "$unmodified" != none ] && any=$((any + 1))
  [ "$delayed" = "$SLOW" ] && alone=$((alone + 1))
  load=$(sed 's/ .*//' /proc/loadavg)
  awk -v i="$i" -v u="$unmodified" -v s="$delayed" -v a="$start" -v m="$middle" -v e="$end" -v l="$load" \
    'BEGIN { printf "round %d: unmodified named %s (%.0f s); core slowed named %s (%.0f s); load %s\n", i, u, m - a,
             s, e - m, l }'
done
echo "cores $CORES ($mpi), core $SLOW delayed by $DELAY_US us a send: named alone in $alone of $ROUNDS matrices;"
echo "unmodified: $any of $ROUNDS matrices named an outlier (a core or a pair)"
echo "load: $(uptime)"
echo "files in $out"
