#!/usr/bin/env bash
# Compares latency's one-way figure with NetPIPE's on the same MPI library, the same two cores and the same
# message sizes, interleaving the two programs over several rounds, and prints per size each one's median
# (microseconds) and the ratio ours/NetPIPE.
#
#   bench/netpipe_compare.sh [mpich|openmpi]      (default mpich; NetPIPE is NPmpich2 or NPopenmpi)
#
# Environment: ROUNDS (default 15), CORES (two core numbers, default 12,13), BUILD_DIR as in bench/arguments.sh.
#
# How the two are made comparable:
# - Both ranks are bound each to a core of its own, the same two cores for both programs, under the same
#   launcher words (latency-sweep's, bench/mpi_setup.sh's launch).
# - NetPIPE measures exactly the wanted size (-l SIZE -u SIZE -p 0) with a fixed repeat count (-n), the same
#   count as our loop. Its smallest size is 1 byte (it refuses -l 0), so our 0 B is set against its 1 B.
# - Ours sends from one buffer and receives into another that lies 4198400 bytes away. NetPIPE by default
#   receives into the buffer it sends from, which costs it up to half its speed from 64 KiB on whenever the
#   two cores do not share a cache (the answer overwrites lines the peer has just read); -O 0,4198400 gives
#   it the same layout as ours: the receive region 4198400 bytes past the send region.
# - NetPIPE's output file has the columns bytes, Mbps (2^20 bits per second) and seconds. The seconds are
#   half the round trip, as ours (bench/netpipe_one_way.sh shows it: a busy delay D before every send raises
#   both figures by D), but printed to 10 ns only, so the time is taken from the Mbps column:
#   bytes * 8 / (Mbps * 2^20).
# - NetPIPE runs 3 trials of -n round trips after its warm-up and reports the best (smallest) one, so one
#   round of ours is likewise the best of 3 runs of `loop` round trips; each run first warms up with as many
#   untimed round trips (NetPIPE's later trials follow its earlier ones). The median over single runs of ours
#   is shown too.
# - Loop counts keep each timed window at tens of milliseconds.
# - The latency between two given cores can jump between levels over seconds (docs/figures.md has this
#   machine's), so besides the two medians and their ratio the table gives the median of the per-round ratios,
#   which compares runs made a moment apart.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
rounds=${ROUNDS:-15}
cores=${CORES:-12,13}

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"

# size:loop pairs: fewer round trips as the size grows, each run's timed window tens of milliseconds long.
runs=(0:50000 8:50000 1024:20000 65536:2000 1048576:200 4194304:40)
trials=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours() { # size loop -> one-way microseconds
  launch -- "$build/latency" "$2" "$1" "$2" | cut -f2
}

theirs() { # size loop -> one-way microseconds
  local size=$(( $1 > 0 ? $1 : 1 ))
  rm -f "$work/np.out"
  launch -- "$netpipe" -l "$size" -u "$size" -p 0 -n "$2" -O 0,4198400 -o "$work/np.out" >/dev/null 2>&1
  netpipe_us "$work/np.out" "$size"
}

# One round of each, their figures added to the files of the size: ours is the best of `trials` runs.
ours_round() { # size loop
  for ((t = 0; t < trials; t++)); do ours "$1" "$2" >>"$work/ours-single.$1"; done
  tail -n "$trials" "$work/ours-single.$1" | sort -g | head -n1 >>"$work/ours.$1"
}
theirs_round() { theirs "$1" "$2" >>"$work/theirs.$1"; } # size loop

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"

echo "# $mpi, cores $cores, $rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
for ((round = 1; round <= rounds; round++)); do
  for run in "${runs[@]}"; do
    size=${run%%:*}
    loop=${run##*:}
    in_turn "$round" ours_round theirs_round "$size" "$loop"
    a=$(tail -n1 "$work/ours.$size")
    b=$(tail -n1 "$work/theirs.$size")
    awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >>"$work/ratio.$size"
    echo "round $round size $size: ours $a netpipe $b" >&2
  done
done

printf 'size_bytes\tours_us\tnetpipe_us\tours/netpipe\tper_round_ratio\tours_single_runs_us\n'
for run in "${runs[@]}"; do
  size=${run%%:*}
  a=$(median <"$work/ours.$size")
  b=$(median <"$work/theirs.$size")
  r=$(median <"$work/ratio.$size")
  s=$(median <"$work/ours-single.$size")
  awk -v z="$size" -v a="$a" -v b="$b" -v r="$r" -v s="$s" \
    'BEGIN { printf "%d%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", z, (z == 0 ? " (NetPIPE 1)" : ""), a, b, a / b, r, s }'
done
