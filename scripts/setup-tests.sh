#!/usr/bin/env bash
# Installs, through apt-get, what the whole test suite and bench/ need and this machine lacks: the tools' packages
# (scripts/setup.sh), then Open MPI, GoogleTest, the cross-host test's network and delay tools, the Slurm test
# cluster, NetPIPE and GNU time. scripts/test.sh runs it first. Idempotent like scripts/setup.sh.
set -euo pipefail

packages=(
  openmpi-bin libopenmpi-dev          # the second MPI library the suite runs on
  libgtest-dev                        # the test suite
  iproute2 vde-switch vde-wirefilter  # the cross-host test: namespaces, a delayed link
  slurmctld slurmd slurm-client munge # the cluster test: a Slurm test cluster, its credentials
  libpmix-dev                         # srun --mpi=pmix (Open MPI): Slurm's PMIx plugin opens libpmix.so
  netpipe-mpich2 netpipe-openmpi      # bench/: the reference figures
  time                                # bench/memory.sh: peak resident size (GNU time)
)
exec "$(dirname "$0")/setup.sh" "${packages[@]}"
