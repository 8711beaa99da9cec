#!/usr/bin/env bash
# The figures of docs/figures.md#pairs-at-once: a host matrix of the Slurm test cluster's nodes
# (tests/cross_host/test_hosts.sh cluster, NODES of them, one CPU each where the machine has the CPUs), measured
# one pair at a time and with every node in a pair each round (--concurrent all), through srun in an allocation
# and through the build's own launcher over the cluster's ssh stand-in. The four matrices of a way go
# interleaved (one at a time, at once, one at a time, at once), so that a slow spell of the machine does not fall
# on one kind alone. Prints, per way: the wall time of each matrix, the time a round takes, the spread of each
# pair's median between the two one-at-a-time matrices and between a one-at-a-time and an at-once matrix, and
# what matrices of 64, 500 and 2000 nodes would take, worked out from the measured time of a job and of a round.
#
#   bench/concurrent_matrix.sh [mpich|openmpi]      (default mpich)
#
# Then the same for a core matrix of this machine (the last NODES CPUs, the matrix's default 15 runs a pair), one
# pair at a time against every core in a pair each round. Needs root and Slurm's packages (scripts/setup-tests.sh).
#
# Environment: NODES (default 12), REPEATS (runs a pair of hosts, default 3), KEEP=1 leaves the matrices' files in
# /tmp/concurrent-matrix.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
hosts_sh=$root/tests/cross_host/test_hosts.sh
nodes=${NODES:-12} repeats=${REPEATS:-3} keep=${KEEP:-0}
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"

name=cm$$ work=/tmp/concurrent-matrix.$$
mkdir -p "$work"
trap '"$hosts_sh" down "$name"; [ "$keep" = 1 ] || rm -rf "$work"' EXIT
"$hosts_sh" cluster "$name" $$ "$nodes" >"$work/fields"
ssh=$(sed -n 's/^ssh=//p' "$work/fields") iface=$(sed -n 's/^iface=//p' "$work/fields")
hosts=$(sed -n 's/^nodes=//p' "$work/fields")

mapfile -t tcp < <(tcp_env "$iface")
# shellcheck disable=SC2119
mapfile -t launcher < <(launcher_words; over_ssh "$ssh" "$iface")

# The last NODES CPUs this process may run on (those the cluster's nodes have, when it has that many), for the
# core matrix of this machine.
cores=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | tail -n "$nodes" | paste -sd,)

# Runs one matrix (WAY: srun, launcher or cores; AT_ONCE: 1 or all) into FILE.csv; prints its wall time in
# seconds. The core matrix runs on this machine, with the build's launcher and the matrix's own defaults.
matrix() {
  local way=$1 at_once=$2 file=$3 start words
  if [ "$way" = srun ]; then
    words=(srun --immediate=5 "$srun_mpi")
  else
    words=("${launcher[@]}")
  fi
  start=$EPOCHREALTIME
  local command=("$build/latency-sweep" matrix --hosts "$hosts" --repeats "$(repeats_of "$way")"
                 --concurrent "$at_once" --timeout 20 --csv "$file" --json "${file%.csv}.json" -- "${words[@]}")
  case $way in
    srun) "$hosts_sh" exec "$name" "${tcp[@]}" salloc --no-kill -N "$nodes" "${command[@]}" >"${file%.csv}.out" 2>&1 || true ;;
    launcher) "$hosts_sh" exec "$name" "${tcp[@]}" "${command[@]}" >"${file%.csv}.out" 2>&1 || true ;;
    cores) "$build/latency-sweep" matrix --cores "$cores" --concurrent "$at_once" --csv "$file" \
             --json "${file%.csv}.json" >"${file%.csv}.out" 2>&1 || true ;;
  esac
  echo "$EPOCHREALTIME - $start" | bc -l
}

# Runs a pair: the hosts' --repeats, and the core matrix's default.
repeats_of() { if [ "$1" = cores ]; then echo 15; else echo "$repeats"; fi; }

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"

# "median max" over the pairs of max(x/y, y/x), x and y a pair's medians in FILE1 and FILE2.
spread() {
  join <(medians "$1") <(medians "$2") |
    awk '{ r = $2 > $3 ? $2 / $3 : $3 / $2; print r }' | median_min_max |
    awk '{ printf "%.2f %.2f", $1, $3 }'
}

# The median over the pairs of y/x (x in FILE1, y in FILE2): how much higher the second measures.
bias() {
  join <(medians "$1") <(medians "$2") | awk '{ print $3 / $2 }' | median | awk '{ printf "%.3f", $1 }'
}

pairs=$((nodes * (nodes - 1) / 2)) rounds=$((nodes % 2 ? nodes : nodes - 1))
echo "$mpi, $nodes test hosts ($repeats runs a pair) and $nodes cores of this machine ($cores, 15 runs a pair), $pairs pairs"
echo
echo "| way | one at a time (s) | $((nodes / 2)) at once (s) | faster | a job (s) | a round (s) | spread one/one (median, worst) | spread one/at once (median, worst) | at once / one |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
projection=""
for way in srun launcher cores; do
  r=$(repeats_of "$way")
  one1=$(matrix "$way" 1 "$work/$way-one1.csv")
  all1=$(matrix "$way" all "$work/$way-all1.csv")
  one2=$(matrix "$way" 1 "$work/$way-one2.csv")
  all2=$(matrix "$way" all "$work/$way-all2.csv")
  for f in one1 all1 one2 all2; do
    rows=$(($(wc -l <"$work/$way-$f.csv") - 1))
    [ "$rows" -eq $((pairs * r)) ] || echo "concurrent_matrix: $way-$f has $rows runs, not $((pairs * r)): $(tail -3 "$work/$way-$f.out")" >&2
  done
  one=$(echo "($one1 + $one2) / 2" | bc -l) all=$(echo "($all1 + $all2) / 2" | bc -l)
  job=$(echo "$one / ($pairs * $r)" | bc -l) round=$(echo "$all / ($rounds * $r)" | bc -l)
  read -r s1m s1w <<<"$(spread "$work/$way-one1.csv" "$work/$way-one2.csv")"
  read -r s2m s2w <<<"$(spread "$work/$way-one1.csv" "$work/$way-all1.csv")"
  b=$(bias "$work/$way-one1.csv" "$work/$way-all1.csv")
  printf '| %s | %.1f, %.1f | %.1f, %.1f | %.1f | %.3f | %.3f | %s, %s | %s, %s | %s |\n' "$way" "$one1" "$one2" \
    "$all1" "$all2" "$(echo "$one / $all" | bc -l)" "$job" "$round" "$s1m" "$s1w" "$s2m" "$s2w" "$b"
  for n in 64 500 2000; do
    [ "$way" != cores ] || break
    projection+=$(awk -v way="$way" -v n="$n" -v r="$repeats" -v job="$job" -v round="$round" 'BEGIN {
      rounds = n % 2 ? n : n - 1
      printf "| %s | %d | %d | %.1f h | %d | %.1f min |", way, n, n * (n - 1) / 2, n * (n - 1) / 2 * r * job / 3600,
             rounds, rounds * r * round / 60 }')$'\n'
  done
done
echo
echo "On paper, $repeats runs a pair, from the measured time of a job (one at a time) and of a round (at once):"
echo
echo "| way | nodes | pairs | one at a time | rounds a pass | all at once |"
echo "|---|---:|---:|---:|---:|---:|"
printf '%s' "$projection"
