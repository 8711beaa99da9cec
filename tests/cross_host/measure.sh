#!/usr/bin/env bash
# Measures the figures of the README's "Across hosts" table: the median one-way latency of several runs, on
# shared memory (one machine, the two ranks bound to two cores), over TCP between the two test hosts, and over
# TCP with a delay held on the link, for each build folder given (the MPI library is read from its CMake cache).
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

name=m$$
"$here/test_hosts.sh" up "$name" $$ >"/tmp/latency-measure.$$"
trap '"$here/test_hosts.sh" down "$name"; rm -f "/tmp/latency-measure.$$"' EXIT
# shellcheck disable=SC1090
. "/tmp/latency-measure.$$"

cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The figure of one run: the result line's second field. MPICH 4.0 over UCX's TCP transport now and then hangs
# in MPI_Finalize after printing it; the time limit ends such a job and its figure still counts.
figure() { timeout --kill-after=3 15 "$@" 2>/dev/null | head -n 1 | cut -f 2 || true; }

median_of() {
  local i
  for i in $(seq "$runs"); do figure "$@"; done | grep -E '^[0-9]+\.[0-9]+$' | median
}

# The launcher's words for one job, per library: WHERE is local (one machine, ranks bound to cores) or hosts.
launcher() {
  local mpi=$1 mpiexec=$2 where=$3 root=()
  [ "$(id -u)" -ne 0 ] || root=(--allow-run-as-root)
  case $mpi:$where in
    mpich:local) echo "$mpiexec -n 2 -bind-to core" ;;
    openmpi:local) echo "$mpiexec ${root[*]} -n 2 --bind-to core" ;;
    mpich:hosts) echo "$here/test_hosts.sh exec $name env UCX_TLS=tcp,self UCX_NET_DEVICES=$iface $mpiexec" \
                      "-launcher ssh -launcher-exec $ssh -iface $iface -hosts $host_a,$host_b -ppn 1 -bind-to none -n 2" ;;
    openmpi:hosts) echo "$here/test_hosts.sh exec $name $mpiexec ${root[*]} --mca plm_rsh_agent $ssh" \
                        "--host $host_a,$host_b --mca pml ob1 --mca btl tcp,self --mca btl_tcp_if_include $iface" \
                        "--bind-to none -n 2" ;;
  esac
}

echo "| MPI library | path | 8 B (µs) | 1 KiB (µs) |"
echo "|---|---|---:|---:|"
for build in "$@"; do
  mpi=$(cache "$build" LATENCY_MPI) mpiexec=$(cache "$build" MPIEXEC_EXECUTABLE) latency=$build/latency
  [ -x "$latency" ] || { echo "measure: no $latency (build it first)" >&2; exit 1; }
  # shellcheck disable=SC2046
  row() {
    local label=$1 words=$2 loop_small=$3 loop_kib=$4
    printf '| %s | %s | %s | %s |\n' "$mpi" "$label" \
      "$(median_of $words "$latency" "$loop_small" 8)" "$(median_of $words "$latency" "$loop_kib" 1024)"
  }
  "$here/test_hosts.sh" delay "$name" 0
  row "shared memory, one machine, ranks on two cores" "$(launcher "$mpi" "$mpiexec" local)" 100000 100000
  row "TCP between the two test hosts" "$(launcher "$mpi" "$mpiexec" hosts)" 10000 10000
  "$here/test_hosts.sh" delay "$name" "$delay_ms"
  row "TCP, link delayed by $delay_ms ms each way" "$(launcher "$mpi" "$mpiexec" hosts)" 200 200
  "$here/test_hosts.sh" delay "$name" 0
done
