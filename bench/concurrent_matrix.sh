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
#   bench/concurrent_matrix.sh [--nodes N] [--repeats N] BUILD_DIR
#
# Needs root and Slurm's packages (scripts/setup.sh). Leaves its matrices' CSV files in /tmp/concurrent-matrix.PID
# when --keep is given.
set -euo pipefail
cd "$(dirname "$0")/.."
hosts_sh=$PWD/tests/cross_host/test_hosts.sh
nodes=12 repeats=3 keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --nodes) nodes=$2; shift 2 ;;
    --repeats) repeats=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2; exit 2; }
build=$(readlink -f "$1")
[ -x "$build/latency-sweep" ] || { echo "concurrent_matrix: no $build/latency-sweep (build it first)" >&2; exit 1; }

name=cm$$ work=/tmp/concurrent-matrix.$$
mkdir -p "$work"
trap '"$hosts_sh" down "$name"; [ "$keep" = 1 ] || rm -rf "$work"' EXIT
"$hosts_sh" cluster "$name" $$ "$nodes" >"$work/fields"
ssh=$(sed -n 's/^ssh=//p' "$work/fields") iface=$(sed -n 's/^iface=//p' "$work/fields")
hosts=$(sed -n 's/^nodes=//p' "$work/fields")

mpiexec=$(sed -n 's/^MPIEXEC_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
if "$mpiexec" --version 2>&1 | grep -qE 'Open MPI|OpenRTE'; then
  family="Open MPI" mpi=--mpi=pmix
  tcp=(env OMPI_MCA_pml=ob1 "OMPI_MCA_btl=tcp,self" OMPI_MCA_btl_tcp_if_include="$iface")
  launcher=("$mpiexec" --mca plm_rsh_agent "$ssh" --bind-to none)
else
  family=MPICH mpi=--mpi=pmi2
  tcp=(env "UCX_TLS=tcp,self" UCX_NET_DEVICES="$iface")
  launcher=("$mpiexec" -launcher ssh -launcher-exec "$ssh" -iface "$iface" -bind-to none)
fi

# Runs one matrix (WAY: srun or launcher; AT_ONCE: 1 or all) into FILE.csv; prints its wall time in seconds.
matrix() {
  local way=$1 at_once=$2 file=$3 start words
  if [ "$way" = srun ]; then
    words=(srun --immediate=5 "$mpi")
  else
    words=("${launcher[@]}")
  fi
  start=$EPOCHREALTIME
  local command=("$build/latency-sweep" matrix --hosts "$hosts" --repeats "$repeats" --concurrent "$at_once"
                 --timeout 20 --csv "$file" --json "${file%.csv}.json" -- "${words[@]}")
  if [ "$way" = srun ]; then
    "$hosts_sh" exec "$name" "${tcp[@]}" salloc --no-kill -N "$nodes" "${command[@]}" >"${file%.csv}.out" 2>&1 || true
  else
    "$hosts_sh" exec "$name" "${tcp[@]}" "${command[@]}" >"${file%.csv}.out" 2>&1 || true
  fi
  echo "$EPOCHREALTIME - $start" | bc -l
}

# Each pair's median of FILE.csv, "a,b median" a line, sorted by pair.
medians() {
  awk -F, 'NR > 1 { k = $1 "," $2; n[k]++; v[k, n[k]] = $6 }
           END { for (k in n) { m = n[k]; for (i = 1; i <= m; i++) w[i] = v[k, i]
                   for (i = 2; i <= m; i++) { x = w[i]; for (j = i - 1; j >= 1 && w[j] > x; j--) w[j + 1] = w[j]; w[j + 1] = x }
                   print k, (m % 2 ? w[(m + 1) / 2] : (w[m / 2] + w[m / 2 + 1]) / 2) } }' "$1" | sort
}

# "median max" over the pairs of max(x/y, y/x), x and y a pair's medians in FILE1 and FILE2.
spread() {
  join <(medians "$1") <(medians "$2") |
    awk '{ r = $2 > $3 ? $2 / $3 : $3 / $2; print r }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f %.2f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
}

# The median over the pairs of y/x (x in FILE1, y in FILE2): how much higher the second measures.
bias() {
  join <(medians "$1") <(medians "$2") | awk '{ print $3 / $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

pairs=$((nodes * (nodes - 1) / 2)) rounds=$((nodes % 2 ? nodes : nodes - 1))
echo "$family, $nodes test hosts, $pairs pairs, $repeats runs a pair"
echo
echo "| way | one at a time (s) | $((nodes / 2)) at once (s) | faster | a job (s) | a round (s) | spread one/one (median, worst) | spread one/at once (median, worst) | at once / one |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
projection=""
for way in srun launcher; do
  one1=$(matrix "$way" 1 "$work/$way-one1.csv")
  all1=$(matrix "$way" all "$work/$way-all1.csv")
  one2=$(matrix "$way" 1 "$work/$way-one2.csv")
  all2=$(matrix "$way" all "$work/$way-all2.csv")
  for f in one1 all1 one2 all2; do
    rows=$(($(wc -l <"$work/$way-$f.csv") - 1))
    [ "$rows" -eq $((pairs * repeats)) ] || echo "concurrent_matrix: $way-$f has $rows runs, not $((pairs * repeats)): $(tail -3 "$work/$way-$f.out")" >&2
  done
  one=$(echo "($one1 + $one2) / 2" | bc -l) all=$(echo "($all1 + $all2) / 2" | bc -l)
  job=$(echo "$one / ($pairs * $repeats)" | bc -l) round=$(echo "$all / ($rounds * $repeats)" | bc -l)
  read -r s1m s1w <<<"$(spread "$work/$way-one1.csv" "$work/$way-one2.csv")"
  read -r s2m s2w <<<"$(spread "$work/$way-one1.csv" "$work/$way-all1.csv")"
  b=$(bias "$work/$way-one1.csv" "$work/$way-all1.csv")
  printf '| %s | %.1f, %.1f | %.1f, %.1f | %.1f | %.3f | %.3f | %s, %s | %s, %s | %s |\n' "$way" "$one1" "$one2" \
    "$all1" "$all2" "$(echo "$one / $all" | bc -l)" "$job" "$round" "$s1m" "$s1w" "$s2m" "$s2w" "$b"
  for n in 64 500 2000; do
    projection+=$(printf '| %s | %d | %d | %s | %d | %s |' "$way" "$n" $((n * (n - 1) / 2)) \
      "$(awk -v s="$(echo "$n * ($n - 1) / 2 * $repeats * $job" | bc -l)" 'BEGIN { printf "%.1f h", s / 3600 }')" \
      $((n % 2 ? n : n - 1)) \
      "$(awk -v s="$(echo "($n % 2 ? $n : $n - 1) * $repeats * $round" | bc -l)" 'BEGIN { printf "%.1f min", s / 60 }')")$'\n'
  done
done
echo
echo "On paper, $repeats runs a pair, from the measured time of a job (one at a time) and of a round (at once):"
echo
echo "| way | nodes | pairs | one at a time | rounds a pass | all at once |"
echo "|---|---:|---:|---:|---:|---:|"
printf '%s' "$projection"
