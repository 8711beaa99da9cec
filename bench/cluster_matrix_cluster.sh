#!/usr/bin/env bash
# A part of bench/cluster_matrix.sh (docs/figures.md#the-test-cluster-at-64-hosts): on a Slurm test cluster of NODES
# hosts (tests/cross_host/test_hosts.sh cluster, default 64), its part cluster:
#
#   cluster    the cluster up and down, and `srun -N NODES hostname` in it, three times each: wall times
#
#   bench/cluster_matrix_cluster.sh [mpich|openmpi]      (default mpich)
#
# Run alone it brings up a cluster of its own and takes it down at its end. Needs root and Slurm's packages
# (scripts/setup-tests.sh); the environment and what is measured as in bench/cluster_matrix.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/cluster_matrix_common.sh
. "$root/bench/cluster_matrix_common.sh"

part_cluster() {
  local i start up_s down_s host_s
  "$hosts_sh" down "$name"
  for i in 1 2 3; do
    start=$EPOCHREALTIME
    up
    up_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
    start=$EPOCHREALTIME
    "$hosts_sh" exec "$name" srun -N "$nodes" hostname | sort -u >"$work/hostnames"
    host_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
    [ "$(wc -l <"$work/hostnames")" -eq "$nodes" ] || echo "cluster_matrix: srun -N $nodes hostname answered from $(wc -l <"$work/hostnames") hosts" >&2
    start=$EPOCHREALTIME
    "$hosts_sh" down "$name"
    down_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
    printf '| %d | %.2f | %.2f | %.2f |\n' "$i" "$up_s" "$host_s" "$down_s"
  done
  up
}

holding cluster
