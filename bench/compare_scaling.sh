#!/usr/bin/env bash
# How compare's time grows with the size of its files: two CSVs (and, with JSON=1, two JSONs of five runs a size)
# of N sizes each, for each N of SIZES, compared RUNS times; prints per N the median wall time in seconds. A
# compare that is linear in its files doubles its time with N.
#
#   bench/compare_scaling.sh [mpich|openmpi]      (the build whose latency-sweep is timed; default mpich)
#
# Environment: SIZES (default "10000 20000 40000"), RUNS (default 5), JSON (1: the JSON files too), BUILD_DIR as
# in bench/arguments.sh. Nothing is measured by MPI: the files are made up, so the figures hold on any machine
# that is not loaded.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
sizes=${SIZES:-10000 20000 40000}
runs=${RUNS:-5}
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

header=label,size_bytes,runs,failures,loop,skip,min_us,median_us,max_us,ci_low_us,ci_high_us,ci_coverage,bandwidth_mb_s
for n in $sizes; do
  awk -v n="$n" -v h="$header" 'BEGIN { print h; for (i = 0; i < n; i++) print "a," i ",5,0,1000,10,1.0,1.1,1.2,1.0,1.2,0.9375,7.2" }' \
    >"$work/base-$n.csv"
  cp "$work/base-$n.csv" "$work/new-$n.csv"
  if [ "${JSON:-0}" = 1 ]; then
    awk -v n="$n" 'BEGIN { printf "{\"sizes\":["; for (i = 0; i < n; i++) { printf "%s{\"size_bytes\":%d,\"runs\":[", (i ? "," : ""), i;
      for (k = 1; k <= 5; k++) printf "%s{\"run\":%d,\"latency_us\":%.2f}", (k > 1 ? "," : ""), k, 1 + k / 100; printf "]}" } print "]}" }' \
      >"$work/base-$n.json"
    cp "$work/base-$n.json" "$work/new-$n.json"
  fi
  kinds=csv
  [ "${JSON:-0}" = 1 ] && kinds="csv json"
  for kind in $kinds; do
    for _ in $(seq "$runs"); do
      start=$(date +%s.%N)
      "$build/latency-sweep" compare "$work/base-$n.$kind" "$work/new-$n.$kind" >/dev/null
      end=$(date +%s.%N)
      echo "$end - $start" | bc
    done | median | awk -v n="$n" -v k="$kind" '{ printf "%s of %d sizes: %.3f s\n", k, n, $1 }'
  done
done
