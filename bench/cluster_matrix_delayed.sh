#!/usr/bin/env bash
# A part of bench/cluster_matrix.sh (docs/figures.md#the-test-cluster-at-64-hosts): on a Slurm test cluster of NODES
# hosts (tests/cross_host/test_hosts.sh cluster, default 64), its part delayed:
#
#   delayed    host DELAYED (default node37) with every frame on its link held DELAY_MS ms each way (default 1;
#              test_hosts.sh delay), the matrix one pair at a time, one window a pair: what the report names
#
#   bench/cluster_matrix_delayed.sh [mpich|openmpi]      (default mpich)
#
# Run alone it brings up a cluster of its own and takes it down at its end. Needs root and Slurm's packages
# (scripts/setup-tests.sh); the environment and what is measured as in bench/cluster_matrix.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/cluster_matrix_common.sh
. "$root/bench/cluster_matrix_common.sh"

part_delayed() {
  local t
  "$hosts_sh" delay "$name" "$delay_ms" "$delayed"
  t=$(through_srun "$work/delayed" --repeats 1 --window-ms 5)
  "$hosts_sh" delay "$name" 0 "$delayed"
  printf '%s held %s ms each way; one pair at a time, one window a pair (--window-ms 5): %.1f s, %s windows\n' \
    "$delayed" "$delay_ms" "$t" "$(rows "$work/delayed.csv")"
  stands_out_of "$work/delayed"
  verdicts_of "$work/delayed"
  grep -h "^Outliers: " "$work/delayed.out" | cut -c1-200 || true
  local its others
  its=$(csv_awk -v h="$delayed" 'value("a") == h || value("b") == h { print value("latency_us") }' "$work/delayed.csv" | median)
  others=$(csv_awk -v h="$delayed" 'value("a") != h && value("b") != h { print value("latency_us") }' "$work/delayed.csv" | median)
  printf 'the median window of its pairs: %.1f us; of the others: %.2f us\n' "$its" "$others"
}

holding delayed
