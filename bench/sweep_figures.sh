#!/usr/bin/env bash
# The two figures of latency-sweep on this machine:
#   time       wall time of each default sweep (0 B and every power of two to 4 MiB, 5 runs per size)
#   stability  across the sweeps, the ratio of the largest to the smallest median at each size
#
#   bench/sweep_figures.sh [mpich|openmpi] [-- extra words for latency-sweep run]      (default mpich)
#
# Environment: SWEEPS (default 5) sets how many independent sweeps run; the CSVs stay in OUT (default: a fresh
# folder under /tmp); BUILD_DIR as in bench/arguments.sh. `-- --cores A,B` puts the two ranks on cores A and B
# (on a shared machine, pick two that nothing else uses).
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
sweeps=${SWEEPS:-5}
out=${OUT:-$(mktemp -d /tmp/sweep-figures.XXXXXX)}
mkdir -p "$out"
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
tool="$build/latency-sweep"

echo "sweep  wall_s"
for i in $(seq 1 "$sweeps"); do
    start=$(date +%s.%N)
    "$tool" run --csv "$out/sweep$i.csv" --label "sweep $i" "${extra[@]}" >/dev/null
    end=$(date +%s.%N)
    printf '%5d  %6.2f\n' "$i" "$(echo "$end - $start" | bc -l)"
done | tee "$out/times.txt"
awk '{ if ($2 > worst) worst = $2 } END { printf "slowest sweep: %.2f s\n", worst }' "$out/times.txt"

echo
echo "size_bytes  smallest_median_us  largest_median_us  ratio"
csv_awk 'value("median_us") != "" {
        size = value("size_bytes"); m = value("median_us") + 0
        if (!(size in lo) || m < lo[size]) lo[size] = m
        if (!(size in hi) || m > hi[size]) hi[size] = m
    }
    END { for (s in lo) printf "%10d  %18.3f  %17.3f  %5.3f\n", s, lo[s], hi[s], hi[s] / lo[s] }' "$out"/sweep*.csv |
    sort -n | tee "$out/stability.txt"
awk '$4 > worst { worst = $4; at = $1 } END { printf "largest ratio: %.3f at %d bytes\n", worst, at }' "$out/stability.txt"
echo "(CSVs in $out)"
