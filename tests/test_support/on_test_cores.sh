#!/usr/bin/env bash
# Runs one test of ctest on the cores ctest gave it. ctest runs the suite side by side (-j), and a test whose MPI
# ranks are bound to the first cores this process may run on would share them with every other such test, its
# busy-polling ranks slowed to the scheduler's time slice. The tests that start MPI jobs ask ctest for cores of
# their own (RESOURCE_GROUPS, one group per core, from the resource file written below); this script runs such a
# test under taskset on those cores, so that its ranks, its launcher and all they start see only them. Without
# ctest's resource allocation, or with no cores asked for (CTEST_RESOURCE_GROUP_COUNT unset or 0), the test runs
# as it is.
#
#   on_test_cores.sh COMMAND...            runs COMMAND, on the cores ctest gave it, if any
#   on_test_cores.sh --resources FILE      writes ctest's resource file: one "cores" entry per CPU this process
#                                          may run on, ids 0..N-1 (valid at every step: written aside, renamed)
#   on_test_cores.sh --count               prints N, the number of CPUs this process may run on
#
# A core's id is its place in the list of CPUs this process may run on, so the same file serves under taskset.
set -euo pipefail

# The CPUs this process may run on, in order, one per word.
usable_cpus() {
  local list range first last cpu
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  [ -n "$list" ] || { echo "on_test_cores: cannot read this process's CPUs" >&2; return 1; }
  for range in ${list//,/ }; do
    first=${range%-*}
    last=${range#*-}
    for ((cpu = first; cpu <= last; cpu++)); do
      printf '%s ' "$cpu"
    done
  done
}

write_resources() {
  local file=$1 cpus count id entries=""
  read -r -a cpus <<<"$(usable_cpus)"
  count=${#cpus[@]}
  for ((id = 0; id < count; id++)); do
    entries+="${entries:+,}{\"id\":\"$id\"}"
  done
  local aside
  aside=$(mktemp "$file.XXXXXX")
  if ! printf '{"version":{"major":1,"minor":0},"local":[{"cores":[%s]}]}\n' "$entries" >"$aside" ||
    ! mv -f "$aside" "$file"; then
    rm -f "$aside"
    echo "on_test_cores: cannot write $file" >&2
    return 1
  fi
}

case "${1:-}" in
--resources)
  [ $# -eq 2 ] || { echo "usage: on_test_cores.sh --resources FILE" >&2; exit 2; }
  write_resources "$2"
  exit
  ;;
--count)
  read -r -a cpus <<<"$(usable_cpus)"
  echo "${#cpus[@]}"
  exit
  ;;
"")
  echo "usage: on_test_cores.sh COMMAND... | --resources FILE | --count" >&2
  exit 2
  ;;
esac

if [ "${CTEST_RESOURCE_GROUP_COUNT:-0}" = 0 ]; then
  exec "$@"
fi
[[ $CTEST_RESOURCE_GROUP_COUNT =~ ^[0-9]+$ ]] || {
  echo "on_test_cores: CTEST_RESOURCE_GROUP_COUNT is '$CTEST_RESOURCE_GROUP_COUNT'" >&2
  exit 1
}

# Each group holds one core: CTEST_RESOURCE_GROUP_<g>_CORES is "id:ID,slots:1".
read -r -a cpus <<<"$(usable_cpus)"
given=()
for ((group = 0; group < CTEST_RESOURCE_GROUP_COUNT; group++)); do
  variable=CTEST_RESOURCE_GROUP_${group}_CORES
  for allocation in ${!variable//;/ }; do
    id=${allocation#id:}
    id=${id%%,*}
    [[ $id =~ ^[0-9]+$ ]] || { echo "on_test_cores: $variable is '${!variable}'" >&2; exit 1; }
    given+=("${cpus[id % ${#cpus[@]}]}")
  done
done
cores=$(IFS=,; echo "${given[*]}")
exec taskset -c "$cores" "$@"
