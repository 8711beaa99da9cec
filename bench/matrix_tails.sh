#!/usr/bin/env bash
# Whether matrix --tails names a core noisy when one core's ranks hold a rare send (and only then): ROUNDS rounds
# of two matrices of the same cores with --tails, one unmodified and one with bench/send_delay.cpp preloaded into
# the ranks so that every EVERY-th send made on core NOISY spins for DELAY_US (each pair with that core then has
# one round trip in EVERY delayed by that much, DELAY_US / 2 one way, above its 99.9th percentile for EVERY up to
# 1000). Prints, per round, the noisy cores each matrix named, then how often the delayed core was named alone and
# how often an unmodified matrix named any. Each matrix's report and JSON stay in OUT (plainN.txt, plainN.json,
# noisyN.txt, noisyN.json), so that they can be judged again (latency-sweep matrix --resume FILE.json).
#
#   bench/matrix_tails.sh [mpich|openmpi] [-- further matrix options]      (default mpich)
#
# Environment: CORES (default: the last six cores this shell may run on), NOISY (default: the third of them),
# DELAY_US (default 20), EVERY (default 500), ROUNDS (default 10), OUT (where the reports go; default a fresh
# directory under /tmp), BUILD_DIR as in bench/arguments.sh. Run it under flock /tmp/latency-timing.lock.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
if [ -z "${CORES:-}" ]; then
  CORES=$(last_usable_cores 6)
fi
IFS=, read -r -a core_list <<<"$CORES"
NOISY=${NOISY:-${core_list[2]}}
DELAY_US=${DELAY_US:-20}
EVERY=${EVERY:-500}
ROUNDS=${ROUNDS:-10}
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
cmake --build "$build" -j6 --target latency-matrix >/dev/null
out=${OUT:-$(mktemp -d /tmp/matrix-tails.XXXXXX)}
mkdir -p "$out"
layer=$build/bench/send_delay.so
mapfile -t plain < <(launcher_words)
mapfile -t noisy < <(launcher_words "LD_PRELOAD=$layer" "SEND_DELAY_US=$DELAY_US" "SEND_DELAY_CPU=$NOISY" \
  "SEND_DELAY_EVERY=$EVERY")

# The noisy cores a report named, or "none".
named() {
  local cores
  cores=$(sed -n 's/^Noisy core \([0-9]*\):.*/\1/p' "$1" | paste -sd,)
  echo "${cores:-none}"
}

echo "load: $(uptime)"
alone=0
any=0
for i in $(seq 1 "$ROUNDS"); do
  "$build/latency-sweep" matrix --tails --engine job --cores "$CORES" --json "$out/plain$i.json" "${extra[@]}" \
    -- "${plain[@]}" >"$out/plain$i.txt" 2>"$out/plain$i.err" || true
  "$build/latency-sweep" matrix --tails --engine job --cores "$CORES" --json "$out/noisy$i.json" "${extra[@]}" \
    -- "${noisy[@]}" >"$out/noisy$i.txt" 2>"$out/noisy$i.err" || true
  unmodified=$(named "$out/plain$i.txt")
  delayed=$(named "$out/noisy$i.txt")
  [ "$unmodified" != none ] && any=$((any + 1))
  [ "$delayed" = "$NOISY" ] && alone=$((alone + 1))
  echo "round $i: unmodified named $unmodified; core $NOISY delayed named $delayed; load $(cut -d' ' -f1 /proc/loadavg)"
done
echo "cores $CORES ($mpi), every $EVERY-th send on core $NOISY delayed $DELAY_US us: named alone in $alone of" \
  "$ROUNDS matrices; unmodified: $any of $ROUNDS named a noisy core"
echo "load: $(uptime)"
echo "reports in $out"
