#!/usr/bin/env bash
# A part of bench/cluster_matrix.sh (docs/figures.md#the-test-cluster-at-64-hosts): on a Slurm test cluster of NODES
# hosts (tests/cross_host/test_hosts.sh cluster, default 64), its part walltime:
#
#   walltime   the whole matrix, one window a pair, every node in a pair each round (--concurrent all), through one
#              srun step (--mpi of the library) in an allocation, against today's `--engine runs --concurrent all`
#              (a step a pair, a round of NODES/2 steps at once) in the same allocation, alternating ROUNDS times
#              (default 2): the wall time of each and their ratio; then the one job with REPEATS windows a pair, for
#              the cost of a round (the difference over the extra rounds), and the arithmetic for 500 and 2000 nodes
#
#   bench/cluster_matrix_walltime.sh [mpich|openmpi]      (default mpich)
#
# Run alone it brings up a cluster of its own and takes it down at its end. Needs root and Slurm's packages
# (scripts/setup-tests.sh); the environment and what is measured as in bench/cluster_matrix.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/cluster_matrix_common.sh
. "$root/bench/cluster_matrix_common.sh"

part_walltime() {
  local i t
  echo "| matrix | wall (s) | windows | verdicts |"
  echo "|---|---:|---:|---|"
  for i in $(seq "$rounds"); do
    t=$(through_srun "$work/job-all-$i" --repeats 1 --concurrent all)
    note_time "job-all-$i" "$t"
    t=$(through_srun "$work/runs-all-$i" --repeats 1 --concurrent all --engine runs --timeout 20)
    note_time "runs-all-$i" "$t"
  done
  t=$(through_srun "$work/job-all-r$repeats" --repeats "$repeats" --concurrent all)
  note_time "job-all-r$repeats" "$t"
  local job runs one three
  job=$(awk '$1 ~ /^job-all-[0-9]+$/ { print $2 }' "$work/times" | median)
  runs=$(awk '$1 ~ /^runs-all-/ { print $2 }' "$work/times" | median)
  one=$job three=$(awk -v n="job-all-r$repeats" '$1 == n { print $2 }' "$work/times")
  echo
  printf 'median wall: one job %.1f s, a step a pair %.1f s: %.1f times faster\n' "$job" "$runs" "$(echo "$runs / $job" | bc -l)"
  awk -v one="$one" -v three="$three" -v r="$repeats" -v rp="$rounds_a_pass" -v n="$nodes" 'BEGIN {
    round = (three - one) / ((r - 1) * rp)
    fixed = one - rp * round
    printf "a round: (%.1f - %.1f) s / ((%d - 1) x %d rounds) = %.1f ms; the rest of a job (start, trial, end): %.1f - %d x %.1f ms = %.1f s\n",
           three, one, r, rp, 1000 * round, one, rp, 1000 * round, fixed
    for (k = 1; k <= 2; k++) {
      m = k == 1 ? 500 : 2000
      rounds = r * (m % 2 ? m : m - 1)
      printf "%d nodes, %d windows a pair: %d x %d = %d rounds x %.1f ms + %.1f s = %.1f min\n", m, r, r,
             (m % 2 ? m : m - 1), rounds, 1000 * round, fixed, (rounds * round + fixed) / 60
    }
  }'
}

holding walltime
