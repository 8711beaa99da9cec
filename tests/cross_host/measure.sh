#!/usr/bin/env bash
# Measures the figures of the README's "Across hosts" table: the median one-way latency of several runs on
# shared memory (one machine, the two ranks bound to its last two cores, away from other jobs' first-core
# bindings), over TCP between the two test hosts, and over TCP with a delay held on the link, for each build
# folder given (its launcher is read from its CMake cache).
#
#   tests/cross_host/measure.sh [--runs N] [--delay MS] BUILD_DIR...
#
# Needs root (the test hosts are network namespaces). Prints a Markdown table.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runs=5 delay_ms=5
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --delay) delay_ms=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2; exit 2; }

name=m$$ work=/tmp/latency-measure.$$
mkdir "$work"
trap '"$here/test_hosts.sh" down "$name"; rm -rf "$work"' EXIT
"$here/test_hosts.sh" up "$name" $$ >"$work/hosts"
# shellcheck source=/dev/null
. "$work/hosts"
cores=($(($(nproc) - 2)) $(($(nproc) - 1)))
printf 'rank 0=localhost slot=%s\nrank 1=localhost slot=%s\n' "${cores[@]}" >"$work/rankfile"

cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The figure of one run: the result line's second field. MPICH 4.0 over UCX's TCP transport now and then hangs
# in MPI_Finalize after printing it; the time limit ends such a job and its figure still counts.
figure() { timeout --kill-after=3 15 "$@" 2>/dev/null | head -n 1 | cut -f 2 || true; }

# The median figure of RUNS runs of COMMAND...
median_of() {
  for _ in $(seq "$runs"); do figure "$@"; done | grep -E '^[0-9]+\.[0-9]+$' | median
}

# Sets words to the launcher's words for one job: WHERE is local (one machine, ranks bound to two cores) or
# hosts (one rank on each test host, TCP only, ranks unbound).
launcher() {
  local family=$1 mpiexec=$2 where=$3 root=()
  [ "$(id -u)" -ne 0 ] || root=(--allow-run-as-root)
  case $family:$where in
    mpich:local) words=("$mpiexec" -n 2 -bind-to "user:${cores[0]},${cores[1]}") ;;
    openmpi:local) words=("$mpiexec" "${root[@]}" -n 2 --rankfile "$work/rankfile") ;;
    mpich:hosts) words=("$here/test_hosts.sh" exec "$name" env "UCX_TLS=tcp,self" "UCX_NET_DEVICES=$iface" "$mpiexec"
                        -launcher ssh -launcher-exec "$ssh" -iface "$iface" -hosts "$host_a,$host_b" -ppn 1
                        -bind-to none -n 2) ;;
    openmpi:hosts) words=("$here/test_hosts.sh" exec "$name" "$mpiexec" "${root[@]}" --mca plm_rsh_agent "$ssh"
                          --host "$host_a,$host_b" --mca pml ob1 --mca btl "tcp,self" --mca btl_tcp_if_include "$iface"
                          --bind-to none -n 2) ;;
  esac
}

# Prints one row of the table: LABEL, then the median at 8 B and at 1 KiB, LOOP round trips each.
row() {
  local label=$1 loop=$2
  printf '| %s | %s | %s | %s |\n' "$family" "$label" \
    "$(median_of "${words[@]}" "$latency" "$loop" 8)" "$(median_of "${words[@]}" "$latency" "$loop" 1024)"
}

echo "| MPI library | path | 8 B (µs) | 1 KiB (µs) |"
echo "|---|---|---:|---:|"
for build in "$@"; do
  mpiexec=$(cache "$build" MPIEXEC_EXECUTABLE) latency=$build/latency
  [ -x "$latency" ] || { echo "measure: no $latency (build it first)" >&2; exit 1; }
  family=mpich
  ! "$mpiexec" --version 2>&1 | grep -qE 'Open MPI|OpenRTE' || family=openmpi
  "$here/test_hosts.sh" delay "$name" 0
  launcher "$family" "$mpiexec" local
  row "shared memory, one machine, ranks on cores ${cores[0]} and ${cores[1]}" 100000
  launcher "$family" "$mpiexec" hosts
  row "TCP between the two test hosts" 10000
  "$here/test_hosts.sh" delay "$name" "$delay_ms"
  row "TCP, link delayed by $delay_ms ms each way" 200
  "$here/test_hosts.sh" delay "$name" 0
done
