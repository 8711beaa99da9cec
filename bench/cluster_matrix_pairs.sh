#!/usr/bin/env bash
# A part of bench/cluster_matrix.sh (docs/figures.md#the-test-cluster-at-64-hosts): on a Slurm test cluster of NODES
# hosts (tests/cross_host/test_hosts.sh cluster, default 64), its part pairs:
#
#   pairs      the matrix one pair at a time inside the job (the figures: with NODES hosts on this machine's CPUs
#              many ranks share a CPU, and pairs at once show the mechanics, not the links), REPEATS windows a pair,
#              through one srun step and through Hydra (`-hosts`/`-ppn 1`, over the cluster's ssh stand-in), then
#              Hydra with --concurrent all: wall time, windows, the pairs' median and spread, the verdicts
#
#   bench/cluster_matrix_pairs.sh [mpich|openmpi]      (default mpich)
#
# Run alone it brings up a cluster of its own and takes it down at its end. Needs root and Slurm's packages
# (scripts/setup-tests.sh); the environment and what is measured as in bench/cluster_matrix.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/cluster_matrix_common.sh
. "$root/bench/cluster_matrix_common.sh"

part_pairs() {
  local t
  echo "| way | wall (s) | windows | pairs' median, min to max (µs) | verdicts |"
  echo "|---|---:|---:|---|---|"
  t=$(through_srun "$work/job-one-srun" --repeats "$repeats")
  printf '| srun, one pair at a time | %.1f | %s | %s | %s |\n' "$t" "$(rows "$work/job-one-srun.csv")" "$(spread_of "$work/job-one-srun.csv")" "$(verdicts_of "$work/job-one-srun")"
  t=$(through_hydra "$work/job-one-hydra" --repeats "$repeats")
  printf '| Hydra, one pair at a time | %.1f | %s | %s | %s |\n' "$t" "$(rows "$work/job-one-hydra.csv")" "$(spread_of "$work/job-one-hydra.csv")" "$(verdicts_of "$work/job-one-hydra")"
  t=$(through_hydra "$work/job-all-hydra" --repeats 1 --concurrent all)
  printf '| Hydra, --concurrent all, one window a pair | %.1f | %s | %s | %s |\n' "$t" "$(rows "$work/job-all-hydra.csv")" "$(spread_of "$work/job-all-hydra.csv")" "$(verdicts_of "$work/job-all-hydra")"
  for f in job-one-srun job-one-hydra job-all-hydra; do
    [ ! -e "$work/$f.status" ] || echo "$f: exit status $(cat "$work/$f.status"): $(tail -2 "$work/$f.err")"
  done
}

holding pairs
