#!/usr/bin/env bash
# The figures of docs/figures.md#a-clusters-matrix-after-the-measuring: what the tool takes to read back, judge
# and report a cluster's matrix that holds every run already. For each node count of SIZES (default 200 600 1000
# 2000) it makes a matrix CSV of hosts node0001... (every pair, REPEATS runs a pair, default 3, figures around 1.5 us
# with a spread of a few percent; the nodes of SLOW, their places from 1, default the node at a third of the list,
# 0.6 us slower in every pair), a hostfile of the nodes in that order, and times, one after the other:
#
#   matrix --resume   `matrix --hostfile H --repeats R --loop 10000 --resume M.csv` with every output file (--json,
#                     --markdown, --summary) but the heatmap, and nothing left to measure (the launcher is never
#                     started)
#   matrix --resume J the JSON it wrote, resumed in turn (which writes its CSV anew beside it)
#   matrix -o         the first with the heatmap alone (HEATMAP=0 leaves it out, and plot)
#   plot              `plot M.csv M2.csv -o change.svg`, the heatmap of the change between two copies of the matrix
#   compare           does not read a matrix (it compares sweeps): not timed
#
# each with its wall time, peak resident size (GNU time's %M) and exit status, the 1-minute load average beside it,
# and the nodes the report names. Every timed command runs under `flock /tmp/latency-timing.lock`, and a command
# past LIMIT seconds (default 600) is stopped with SIGTERM (then SIGKILL after 5 s) and says so.
#
#   bench/cluster_report.sh [mpich|openmpi]      (default mpich)
#
# Environment: SIZES, REPEATS, SLOW, LIMIT, HEATMAP, KEEP=1 leaves the files in the work folder, BUILD_DIR as in
# bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
sizes=${SIZES:-200 600 1000 2000} repeats=${REPEATS:-3} limit=${LIMIT:-600} heatmap=${HEATMAP:-1} keep=${KEEP:-0}
build=${BUILD_DIR:-$root/build}
[ "$mpi" = openmpi ] && build=${BUILD_DIR:-$root/build-openmpi}
tool=$build/latency-sweep
[ -x "$tool" ] || { echo "cluster_report.sh: no $tool: build it first" >&2; exit 1; }
work=$(mktemp -d /tmp/cluster-report.XXXXXX)
trap '[ "$keep" = 1 ] || rm -rf "$work"' EXIT

# A matrix CSV of n nodes: every pair in the matrix's order, run after run; a figure of 1.5 us times a spread
# of +-3% from a fixed seed, plus 0.6 us in a pair of a slow node.
make_matrix() {
  local n=$1 slow=$2 csv=$3 hostfile=$4
  awk -v n="$n" -v r="$repeats" -v slow="$slow" -v hostfile="$hostfile" 'BEGIN {
    srand(20261231)
    split(slow, s, ",")
    for (k in s) is_slow[s[k]] = 1
    for (i = 1; i <= n; i++) printf "node%04d\n", i > hostfile
    print "a,b,size_bytes,loop,run,latency_us,skip"
    for (i = 1; i <= n; i++)
      for (j = i + 1; j <= n; j++)
        for (k = 1; k <= r; k++) {
          f = 1.5 * (0.97 + 0.06 * rand()) + ((i in is_slow) || (j in is_slow) ? 0.6 : 0)
          printf "node%04d,node%04d,8,10000,%d,%.6f,10\n", i, j, k, f
        }
  }' >"$csv"
}

# One timed command: "wall_s peak_MB status" on standard output (the wall time GNU time's, once the lock is held);
# its standard output and error in $work/last.*.
timed() {
  local status=0
  flock /tmp/latency-timing.lock /usr/bin/time -f '%e %M' -o "$work/peak" \
    timeout -k 5 "$limit" "$@" >"$work/last.out" 2>"$work/last.err" || status=$?
  [ "$status" = 124 ] && echo "  (stopped after ${limit} s: SIGTERM)" >&2
  [ "$status" = 137 ] && echo "  (stopped after ${limit} s: SIGTERM ignored, SIGKILL 5 s later)" >&2
  tail -1 "$work/peak" | awk -v status="$status" '{ printf "%.2f %d %s\n", $1, $2 / 1024, status }'
}

load() { cut -d' ' -f1 /proc/loadavg; }

printf '%-6s %-9s %-10s %-20s %8s %8s %6s %5s  %s\n' nodes pairs runs verb wall_s peak_MB status load named
for n in $sizes; do
  slow=${SLOW:-$(((n + 2) / 3))}
  csv=$work/m$n.csv hostfile=$work/hosts$n
  make_matrix "$n" "$slow" "$csv" "$hostfile"
  pairs=$((n * (n - 1) / 2)) runs=$((n * (n - 1) / 2 * repeats))
  matrix=("$tool" matrix --hostfile "$hostfile" --repeats "$repeats" --loop 10000)
  row() {
    local verb=$1 figures=$2 named
    named=$(sed -n 's/^Stands out: hosts\{0,1\} //p' "$work/last.out" | cut -c1-60)
    printf '%-6s %-9s %-10s %-20s %8s %8s %6s %5s  %s\n' "$n" "$pairs" "$runs" "$verb" $figures "$(load)" "${named:--}"
  }
  cp "$csv" "$work/r$n.csv"
  row "matrix --resume" "$(timed "${matrix[@]}" --resume "$work/r$n.csv" --json "$work/m$n.json" \
    --markdown "$work/m$n.md" --summary "$work/s$n.csv" -- mpiexec)"
  row "matrix --resume J" "$(timed "${matrix[@]}" --resume "$work/m$n.json" -- mpiexec)"
  if [ "$heatmap" = 1 ]; then
    cp "$csv" "$work/h$n.csv"
    row "matrix -o" "$(timed "${matrix[@]}" --resume "$work/h$n.csv" -o "$work/m$n.svg" -- mpiexec)"
    row plot "$(timed "$tool" plot "$csv" "$work/r$n.csv" -o "$work/p$n.svg")"
  fi
  rm -f "$work"/*"$n".*
done
echo "(compare reads sweeps, not matrices: it is not timed)"
