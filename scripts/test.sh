#!/usr/bin/env bash
# The whole test suite, on both MPI libraries: installs what is missing (scripts/setup-tests.sh), then configures,
# builds and runs ctest for MPICH in build/ and for Open MPI in build-openmpi/. Fails if either fails; both always run.
# ctest runs as many tests side by side as there are CPUs this script may run on (nproc); the tests that start MPI
# jobs each take cores of their own, and the few that measure a latency run alone (cmake/test_cores.cmake).
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup-tests.sh || exit 1

suite() {
  local dir=$1
  shift
  echo "== test suite in $dir ($*)"
  cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@" && cmake --build "$dir" -j "$(nproc)" && ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

status=0
suite build -DLATENCY_MPI=mpich || status=1
suite build-openmpi -DLATENCY_MPI=openmpi || status=1
[ $status -eq 0 ] && echo "== both suites passed" || echo "== a suite failed" >&2
exit $status
