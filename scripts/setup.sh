#!/usr/bin/env bash
# Installs, through apt-get, whatever the build, the tests and the benchmarks need and this machine lacks.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  cmake g++ make                      # the build
  mpich libmpich-dev                  # the default MPI library and its launcher
  openmpi-bin libopenmpi-dev          # the second MPI library the suite runs on
  libgtest-dev                        # the test suite
  libcli11-dev nlohmann-json3-dev libfmt-dev   # latency-sweep: options, JSON, formatting
  gnuplot-nox                         # latency-sweep plots
  iproute2 vde-switch vde-wirefilter  # the cross-host test: namespaces, a delayed link
  slurmctld slurmd slurm-client munge # the cluster test: a Slurm test cluster, its credentials
  libpmix-dev                         # srun --mpi=pmix (Open MPI): Slurm's PMIx plugin opens libpmix.so
  netpipe-mpich2 netpipe-openmpi      # bench/: the reference figures
  time                                # bench/memory.sh: peak resident size (GNU time)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
