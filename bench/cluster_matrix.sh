#!/usr/bin/env bash
# The figures of docs/figures.md#the-test-cluster-at-64-hosts: a Slurm test cluster of NODES hosts
# (tests/cross_host/test_hosts.sh cluster, default 64) on this machine, and every pair of them measured by the
# one-job engine (`matrix --engine job`, program latency-matrix), in parts (PARTS, default all, in this order):
#
#   cluster    the cluster up and down, and `srun -N NODES hostname` in it, three times each: wall times
#   walltime   the whole matrix, one window a pair, every node in a pair each round (--concurrent all), through one
#              srun step (--mpi of the library) in an allocation, against today's `--engine runs --concurrent all`
#              (a step a pair, a round of NODES/2 steps at once) in the same allocation, alternating ROUNDS times
#              (default 2): the wall time of each and their ratio; then the one job with REPEATS windows a pair, for
#              the cost of a round (the difference over the extra rounds), and the arithmetic for 500 and 2000 nodes
#   pairs      the matrix one pair at a time inside the job (the figures: with NODES hosts on this machine's CPUs
#              many ranks share a CPU, and pairs at once show the mechanics, not the links), REPEATS windows a pair,
#              through one srun step and through Hydra (`-hosts`/`-ppn 1`, over the cluster's ssh stand-in), then
#              Hydra with --concurrent all: wall time, windows, the pairs' median and spread, the verdicts
#   delayed    host DELAYED (default node37) with every frame on its link held DELAY_MS ms each way (default 1;
#              test_hosts.sh delay), the matrix one pair at a time, one window a pair: what the report names
#   lost       a matrix one pair at a time, one window a pair, through srun, and host LOST (default node40) killed
#              (test_hosts.sh slurmd LOST stop) once a third of the windows are in: what the tool says, the windows
#              kept; then `--resume CSV --exclude LOST` in an allocation without it: what it measures, and whether
#              the earlier rows are unchanged
#   lostlink   the same with LOST's link taken down (its eth0) instead: its processes live on and say nothing
#
#   bench/cluster_matrix.sh [mpich|openmpi]      (default mpich)
#
# Every rank is kept on TCP over the hosts' link (the library's transport variables, bench/mpi_setup.sh tcp_env):
# UCX takes shared memory between namespaces of one machine otherwise. The tool's temporary folder is a fresh one
# (TMPDIR): a rankfile sweep of a crowded /tmp is not what is measured. Each part prints `uptime` before and after.
# Each part is a script of its own, bench/cluster_matrix_PART.sh (their shared helpers in
# bench/cluster_matrix_common.sh), which this one runs in turn on one cluster. With LOCK=FILE every part runs
# holding `flock FILE` (other measurements wait for it, and it for them).
# Needs root and Slurm's packages (scripts/setup-tests.sh). Environment: PARTS, NODES, ROUNDS, REPEATS (default 3),
# DELAYED, DELAY_MS, LOST, LOCK, KEEP=1 leaves the files in /tmp/cluster-matrix.PID, BUILD_DIR as in
# bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# Every part named is checked before a cluster is brought up.
for part in ${PARTS:-cluster walltime pairs delayed lost lostlink}; do
  case $part in
    cluster | walltime | pairs | delayed | lost | lostlink) ;;
    *) echo "cluster_matrix: no part '$part' (cluster, walltime, pairs, delayed, lost, lostlink)" >&2; exit 2 ;;
  esac
done
# shellcheck source=bench/cluster_matrix_common.sh
. "$root/bench/cluster_matrix_common.sh"
export CLUSTER_NAME=$name CLUSTER_WORK=$work CLUSTER_OWNER=$owner
for part in $parts; do
  "$root/bench/cluster_matrix_$part.sh" "$mpi"
done
