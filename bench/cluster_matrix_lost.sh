#!/usr/bin/env bash
# A part of bench/cluster_matrix.sh (docs/figures.md#the-test-cluster-at-64-hosts): on a Slurm test cluster of NODES
# hosts (tests/cross_host/test_hosts.sh cluster, default 64), its part lost:
#
#   lost       a matrix one pair at a time, one window a pair, through srun, and host LOST (default node40) killed
#              (test_hosts.sh slurmd LOST stop) once a third of the windows are in: what the tool says, the windows
#              kept; then `--resume CSV --exclude LOST` in an allocation without it: what it measures, and whether
#              the earlier rows are unchanged
#
#   bench/cluster_matrix_lost.sh [mpich|openmpi]      (default mpich)
#
# Run alone it brings up a cluster of its own and takes it down at its end. Needs root and Slurm's packages
# (scripts/setup-tests.sh); the environment and what is measured as in bench/cluster_matrix.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/cluster_matrix_common.sh
. "$root/bench/cluster_matrix_common.sh"

part_lost() { lose kill lost; }

holding lost
