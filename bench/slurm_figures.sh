#!/usr/bin/env bash
# The figures of docs/slurm.md, measured on the Slurm test cluster of tests/cross_host/test_hosts.sh:
#   up, down   how long the cluster takes to come up (every node idle) and to go down, median of RUNS
#   launch     wall time of one job of `latency 1 8` (a launch and nearly nothing else), median of RUNS, by way
#              of starting it: bare srun (a job of its own in the queue), srun inside an allocation (a job step),
#              the library's launcher inside an allocation, and the launcher over the ssh stand-in between the
#              two test hosts of `test_hosts.sh up` (no Slurm at all)
#   latency    one-way latency between two test hosts through srun, TCP, 8 B and 1 KiB, median of RUNS
#   matrix     the host matrix through srun with node3's link delayed by 1 ms each way, on the first library;
#              with HEATMAP=FILE.svg its heatmap goes to FILE.svg and its runs beside it (FILE.csv)
#
#   bench/slurm_figures.sh [mpich|openmpi]...      (default mpich; a row of each table per library)
#
# Environment: RUNS (default 9), HEATMAP, BUILD_DIR as in bench/arguments.sh (with one library only; with more,
# each library's default build). Needs root and Slurm's packages (scripts/setup-tests.sh). Prints Markdown
# tables.
set -euo pipefail
several_libraries=1
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
[ ${#mpis[@]} -eq 1 ] || unset BUILD_DIR
cd "$root"
hosts_sh=$root/tests/cross_host/test_hosts.sh
runs=${RUNS:-9} heatmap=${HEATMAP:-}

name=fig$$ plain=figp$$ work=/tmp/slurm-figures.$$
mkdir -p "$work"
trap '"$hosts_sh" down "$name"; "$hosts_sh" down "$plain"; rm -rf "$work"' EXIT

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }

# Up and down.
ups=() downs=()
for _ in $(seq "$runs"); do
  t=$(now); "$hosts_sh" cluster "$name" $$ >"$work/fields"; ups+=("$(since "$t")")
  t=$(now); "$hosts_sh" down "$name"; downs+=("$(since "$t")")
done
"$hosts_sh" cluster "$name" $$ >"$work/fields"
"$hosts_sh" up "$plain" $$ >"$work/plain"
# shellcheck source=/dev/null
. "$work/plain"  # host_a, host_b, ssh, iface
echo "| the test cluster | median of $runs (s) |"
echo "|---|---:|"
printf '| up: five namespaces, munged, slurmctld, four slurmd, every node idle | %.2f |\n' "$(printf '%s\n' "${ups[@]}" | median)"
printf '| down | %.2f |\n' "$(printf '%s\n' "${downs[@]}" | median)"
echo

# The median wall time of RUNS jobs of COMMAND..., timed on the head itself (the namespace's own start left out).
timed_on_head() {
  local where=$1
  shift
  "$hosts_sh" exec "$where" bash -c 'for _ in $(seq "$0"); do t=$EPOCHREALTIME; timeout 30 "$@" >/dev/null 2>&1 || true
                                      echo "$EPOCHREALTIME - $t" | bc -l; done' "$runs" "$@" | median
}
# The same inside one allocation of two nodes.
timed_in_allocation() {
  "$hosts_sh" exec "$name" salloc -N 2 bash -c 'for _ in $(seq "$0"); do t=$EPOCHREALTIME; timeout 30 "$@" >/dev/null 2>&1 || true
                                                echo "$EPOCHREALTIME - $t" | bc -l; done' "$runs" "$@" 2>/dev/null | median
}
# The median figure of RUNS runs of COMMAND... inside one allocation.
latency_in_allocation() {
  "$hosts_sh" exec "$name" salloc -N 2 bash -c 'for _ in $(seq "$0"); do timeout 30 "$@" 2>/dev/null | cut -f 2; done' \
    "$runs" "$@" 2>/dev/null | grep -E '^[0-9.]+$' | median
}

launch_rows="" latency_rows=""
for mpi in "${mpis[@]}"; do
  # shellcheck source=bench/mpi_setup.sh
  . "$root/bench/mpi_setup.sh"
  latency=$build/latency family=$(library_name)
  mapfile -t tcp < <(tcp_env eth0)
  mapfile -t inside < <(in_allocation)
  mapfile -t over_ssh_words < <(launcher_words --hosts "$host_a,$host_b"; over_ssh "$ssh" "$iface")
  bare=$(timed_on_head "$name" "${tcp[@]}" srun -N 2 -n 2 "$srun_mpi" "$latency" 1 8)
  step=$(timed_in_allocation "${tcp[@]}" srun -N 2 -n 2 "$srun_mpi" "$latency" 1 8)
  own=$(timed_in_allocation "${tcp[@]}" "${inside[@]}" "$latency" 1 8)
  ssh_launch=$(timed_on_head "$plain" "${tcp[@]}" "${over_ssh_words[@]}" "$latency" 1 8)
  launch_rows+=$(printf '| %s | %.3f | %.3f | %.3f | %.3f |' "$family" "$bare" "$step" "$own" "$ssh_launch")$'\n'
  small=$(latency_in_allocation "${tcp[@]}" srun -N 2 -n 2 "$srun_mpi" "$latency" 10000 8)
  kib=$(latency_in_allocation "${tcp[@]}" srun -N 2 -n 2 "$srun_mpi" "$latency" 10000 1024)
  latency_rows+="| $family | srun -N 2 -n 2 $srun_mpi | $small | $kib |"$'\n'
done
echo "| MPI library | bare srun (a job) | srun in an allocation (a step) | the library's launcher in an allocation | the launcher over the ssh stand-in |"
echo "|---|---:|---:|---:|---:|"
printf '%s' "$launch_rows"
echo
echo "| MPI library | launch | 8 B (µs) | 1 KiB (µs) |"
echo "|---|---|---:|---:|"
printf '%s' "$latency_rows"
echo

# The slow-node matrix, on the first library.
mpi=${mpis[0]}
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
mapfile -t tcp < <(tcp_env eth0)
files=()
if [ -n "$heatmap" ]; then
  heatmap=$(readlink -f "$heatmap")
  rm -f "${heatmap%.*}.csv"
  files=(--csv "${heatmap%.*}.csv" -o "$heatmap")
fi
"$hosts_sh" delay "$name" 1 node3
echo '```'
echo "salloc -N 4 latency-sweep matrix --hosts node1,node2,node3,node4 --loop 1000 -- srun --immediate=5 $srun_mpi"
"$hosts_sh" exec "$name" "${tcp[@]}" salloc --no-kill -N 4 "$build/latency-sweep" matrix \
  --hosts node1,node2,node3,node4 --loop 1000 --timeout 20 "${files[@]}" -- srun --immediate=5 "$srun_mpi" 2>/dev/null
echo '```'
"$hosts_sh" delay "$name" 0 node3
