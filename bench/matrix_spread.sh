#!/usr/bin/env bash
# Wall time of the full core matrix of this machine (every pair of the cores this shell may run on, the
# matrix verb's defaults: 8 B, 3 runs a pair, --loop auto) and how well two independent matrices agree: for
# each pair, the ratio of the larger to the smaller of its two medians.
#
#   bench/matrix_spread.sh [mpich|openmpi] [-- further matrix options]      (default mpich; e.g. -- --cores 0-7)
#
# Environment: OUT (where the two CSVs and the heatmap of the first matrix go; default a fresh directory under
# /tmp), BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
out=${OUT:-$(mktemp -d /tmp/matrix-spread.XXXXXX)}
mkdir -p "$out"
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"

for i in 1 2; do
  picture=()
  [ "$i" -eq 1 ] && picture=(-o "$out/matrix1.svg")
  start=$(date +%s.%N)
  "$build/latency-sweep" matrix "${extra[@]}" --csv "$out/matrix$i.csv" "${picture[@]}" >"$out/matrix$i.txt"
  end=$(date +%s.%N)
  pairs=$(csv_awk '{ print value("a") "," value("b") }' "$out/matrix$i.csv" | sort -u | wc -l)
  awk -v i="$i" -v mpi="$mpi" -v pairs="$pairs" -v start="$start" -v end="$end" \
    'BEGIN { printf "matrix %d (%s): %d pairs in %.1f s\n", i, mpi, pairs, end - start }'
done

join <(medians "$out/matrix1.csv") <(medians "$out/matrix2.csv") |
  awk '{ hi = $2 > $3 ? $2 : $3; lo = $2 > $3 ? $3 : $2; r = hi / lo; print r, $1, $2, $3 }' | sort -g >"$out/spread.txt"
awk "$statistics_awk"'{ r[NR] = $1; if ($1 > 1.10) over++ }
     END { printf "spread of the pair medians (larger/smaller): median %.3f, largest %.3f; %d of %d pairs above 1.10\n",
                   median_of(r, NR), r[NR], over, NR }' "$out/spread.txt"
echo "worst pairs (spread, pair, median 1, median 2):"
tail -n 5 "$out/spread.txt" | sort -gr | sed 's/^/  /'
echo "files in $out"
