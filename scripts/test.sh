#!/usr/bin/env bash
# The whole test suite, on both MPI libraries: installs what is missing (scripts/setup-tests.sh), then configures
# and builds MPICH's tree in build/ and Open MPI's in build-openmpi/ side by side (each with half the CPUs), and
# then runs ctest in each, one after the other (the tests that time things need the machine to themselves). Fails
# if either fails; both always run.
# ctest runs as many tests side by side as there are CPUs this script may run on (nproc); the tests that start MPI
# jobs each take cores of their own, and the few that measure a latency run alone (cmake/test_cores.cmake).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

scripts/setup-tests.sh || exit 1

cpus=$(nproc)
build_jobs=$(((cpus + 1) / 2))

# Configures and builds the tree DIR with the cmake options after it; its output goes to DIR/build.log.
build_tree() {
  local dir=$1
  shift
  mkdir -p "$dir" &&
    { cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@" && cmake --build "$dir" -j "$build_jobs"; } >"$dir/build.log" 2>&1
}

trees=(build build-openmpi)
declare -A options=([build]=-DLATENCY_MPI=mpich [build-openmpi]=-DLATENCY_MPI=openmpi) built=()
echo "== building ${trees[*]} side by side (${trees[0]}/build.log, ${trees[1]}/build.log)"
declare -A builder=()
for dir in "${trees[@]}"; do
  build_tree "$dir" "${options[$dir]}" &
  builder[$dir]=$!
done
for dir in "${trees[@]}"; do
  wait "${builder[$dir]}"
  built[$dir]=$?
done

status=0
for dir in "${trees[@]}"; do
  echo "== test suite in $dir (${options[$dir]})"
  cat "$dir/build.log" 2>/dev/null
  if [ "${built[$dir]}" -ne 0 ]; then
    echo "== the build in $dir failed" >&2
    status=1
    continue
  fi
  ctest --test-dir "$dir" --output-on-failure -j "$cpus" || status=1
done
[ $status -eq 0 ] && echo "== both suites passed" || echo "== a suite failed" >&2
exit $status
