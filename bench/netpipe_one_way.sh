#!/usr/bin/env bash
# Checks that NetPIPE's time, like latency's figure, is one way (half the round trip): both programs run at
# 8 bytes with and without a busy delay of DELAY_US (default 20) microseconds before every MPI_Send
# (bench/send_delay.cpp, preloaded into the ranks). A one-way figure rises by the delay, a round-trip figure
# by twice the delay. Prints per program the median of RUNS (default 3) runs without and with the delay, the
# rise and the rise over the delay.
#
#   bench/netpipe_one_way.sh [mpich|openmpi]      (default mpich; CORES and BUILD_DIR as in netpipe_compare.sh)
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
runs=${RUNS:-3}
delay=${DELAY_US:-20}
cores=${CORES:-12,13}

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
layer=$build/bench/send_delay.so

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

loop=20000
ours() { # delay_us -> one-way microseconds
  launch "LD_PRELOAD=$layer" "SEND_DELAY_US=$1" -- "$build/latency" "$loop" 8 "$loop" | cut -f2
}
theirs() { # delay_us -> one-way microseconds, from the Mbps column (see netpipe_compare.sh)
  launch "LD_PRELOAD=$layer" "SEND_DELAY_US=$1" -- "$netpipe" -l 8 -u 8 -p 0 -n "$loop" -o "$work/np.out" >/dev/null 2>&1
  netpipe_us "$work/np.out" 8
}
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"

for ((i = 0; i < runs; i++)); do
  for who in ours theirs; do
    "$who" 0 >>"$work/$who.0"
    "$who" "$delay" >>"$work/$who.$delay"
  done
done

echo "# $mpi, cores $cores, 8 bytes, delay $delay us before every MPI_Send, median of $runs runs"
printf 'program\twithout_us\twith_us\trise_us\trise/delay\n'
for who in ours theirs; do
  a=$(median <"$work/$who.0")
  b=$(median <"$work/$who.$delay")
  name=latency
  [ "$who" = theirs ] && name=$netpipe
  awk -v n="$name" -v a="$a" -v b="$b" -v d="$delay" \
    'BEGIN { printf "%s\t%.3f\t%.3f\t%.3f\t%.3f\n", n, a, b, b - a, (b - a) / d }'
done
