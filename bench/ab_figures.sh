#!/usr/bin/env bash
# The figures of latency-sweep ab on this machine:
#   same    TRIALS (default 10) runs of `ab` of one binary against itself, default sizes: the wall time of each,
#           how many sizes were same, unclear, REGRESSED and improved, the pairs they took, and whether every word
#           matches its interval (same only wholly inside [0.95, 1.05], REGRESSED wholly above, improved below)
#   delay   TRIALS runs of `ab` at 8 B and 1 KiB with bench/send_delay.cpp preloaded into the new side's ranks,
#           every MPI_Send delayed by DELAY_US (default 0.1): in how many each size is REGRESSED, and in how many
#           the interval of the difference holds the time the layer really adds
#   added   that time, measured apart: the bare benchmark with and without the layer, PAIRS (default 31) pairs
#           back to back (bench/netpipe_one_way.sh's way), the median of the differences per size
#   debug   TRIALS runs of `ab` of this build's benchmark (base) against a Debug build of it (new), default sizes,
#           counted as `same` is; the Debug build is DEBUG_LATENCY, or built in $build-debug when not given
#
#   bench/ab_figures.sh [mpich|openmpi]      (default mpich)
#
# Environment: ENGINE (default job) is the engine of the parts same and delay: job, each side's runs in a job of its
# own (the benchmark beside the tool, so no --base-latency or --new-latency), or runs, one launch of this build's
# benchmark a run (debug is always runs: its two sides are two binaries); CORES (default 12,13) are the ranks' two
# cores throughout; PARTS (default "same added delay"; add
# "debug" for the Debug build)
# picks the parts, and delay reads the added time from added's output in $OUT; the outputs stay in OUT (default:
# a fresh folder under /tmp); BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
trials=${TRIALS:-10}
delay=${DELAY_US:-0.1}
pairs=${PAIRS:-31}
parts=${PARTS:-same added delay}
cores=${CORES:-12,13}
engine=${ENGINE:-job}
case $engine in
  job) sides=(--engine job) ;;
  runs) sides=(--engine runs --base-latency "$build/latency" --new-latency "$build/latency") ;;
  *) echo "ENGINE is job or runs, not '$engine'" >&2; exit 2 ;;
esac
out=${OUT:-$(mktemp -d /tmp/ab-figures.XXXXXX)}
mkdir -p "$out"

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"
tool=$build/latency-sweep
layer=$build/bench/send_delay.so

# The table's rows as "size unit pairs base new ratio ratio_low ratio_high diff diff_low diff_high verdict".
rows() { awk '$NF ~ /^(same|REGRESSED|improved|unclear)$/ && /\[/ { gsub(/[][,]/, " "); $1 = $1; print }' "$@"; }
# The rows whose word does not match its interval at the default threshold of 5% (none, when the rule holds).
mismatched() { rows "$@" | awk '{ lo = $7; hi = $8; v = $NF
  ok = (v == "same") ? (lo >= 0.95 && hi <= 1.05) : (v == "REGRESSED") ? (lo > 1.05) : (v == "improved") ? (hi < 0.95) \
       : !(lo >= 0.95 && hi <= 1.05) && !(lo > 1.05) && !(hi < 0.95)
  if (!ok) print }'; }

# TRIALS runs of `ab` with the words after NAME, each a row of the table (the wall time, the sizes by their words,
# the pairs, the words not matching their interval, the load), kept in $out/NAME*.txt and $out/NAME.txt.
trials_of() {
  local name=$1
  shift
  for ((i = 1; i <= trials; i++)); do
    start=$(date +%s.%N)
    status=0
    "$tool" ab "$@" --json "$out/$name$i.json" >"$out/$name$i.txt" || status=$?
    end=$(date +%s.%N)
    [ "$status" -le 1 ] || { echo "ab failed ($status), see $out/$name$i.txt" >&2; exit 1; }
    count() { rows "$out/$name$i.txt" | awk -v w="$1" '$NF == w' | wc -l; }
    printf '%5d  %6.2f  %5d  %4d  %7d  %9d  %8d  %5d  %10d  %9s\n' "$i" "$(echo "$end - $start" | bc -l)" \
      "$(rows "$out/$name$i.txt" | wc -l)" "$(count same)" "$(count unclear)" "$(count REGRESSED)" \
      "$(count improved)" "$(rows "$out/$name$i.txt" | awk '{ n += $3 } END { print n + 0 }')" \
      "$(mismatched "$out/$name$i.txt" | wc -l)" "$(cut -d' ' -f1 /proc/loadavg)"
  done | tee "$out/$name.txt"
}

echo "# $mpi, engine $engine, cores $cores, $(date -u +%Y-%m-%dT%H:%M:%SZ), load: $(uptime)"
if [[ " $parts " == *" same "* ]]; then
echo "## same: ab of one binary against itself, default sizes, $trials trials"
echo "trial  wall_s  sizes  same  unclear  regressed  improved  pairs  mismatched  load_1min"
trials_of same "${sides[@]}" --base-cores "$cores"
awk '{ n += $3; s += $4; u += $5; r += $6; i += $7; m += $9; if ($2 > worst) worst = $2 } END {
  printf "%d same, %d unclear, %d REGRESSED, %d improved of %d; words not matching their interval: %d; slowest ab: %.2f s\n",
    s, u, r, i, n, m, worst }' "$out/same.txt"
for ((i = 1; i <= trials; i++)); do rows "$out/same$i.txt" | awk -v t="$i" '$NF != "same" { print "  trial " t ": " $0 }'; done
for ((i = 1; i <= trials; i++)); do mismatched "$out/same$i.txt" | awk -v t="$i" '{ print "  MISMATCH trial " t ": " $0 }'; done
fi

if [[ " $parts " == *" debug "* ]]; then
debug_latency=${DEBUG_LATENCY:-}
if [ -z "$debug_latency" ]; then
  cmake -S "$root" -B "$build-debug" -DLATENCY_MPI="$mpi" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$build-debug" -j6 --target latency >/dev/null
  debug_latency=$build-debug/latency
fi
echo "## debug: ab of this build's latency (base) against a Debug build (new), default sizes, $trials trials"
echo "trial  wall_s  sizes  same  unclear  regressed  improved  pairs  mismatched  load_1min"
trials_of debug --base-latency "$build/latency" --new-latency "$debug_latency" --base-cores "$cores"
fi

if [[ " $parts " == *" added "* ]]; then
echo
echo "## added: the bare benchmark without and with the layer (SEND_DELAY_US=$delay), $pairs pairs back to back"
without() { a=$(launch -- "$build/latency" 20000 "$1" 2000 | cut -f2); } # size -> $a, one-way microseconds
with() { b=$(launch "LD_PRELOAD=$layer" "SEND_DELAY_US=$delay" -- "$build/latency" 20000 "$1" 2000 | cut -f2); }
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
echo "size_bytes  median_without_us  median_with_us  median_added_us"
for size in 8 1024; do
  : >"$out/added.$size"
  for ((p = 0; p < pairs; p++)); do
    in_turn "$p" without with "$size"
    echo "$a $b" >>"$out/added.$size"
  done
  printf '%10d  %17.3f  %14.3f  %15.3f\n' "$size" "$(cut -d' ' -f1 "$out/added.$size" | median)" \
    "$(cut -d' ' -f2 "$out/added.$size" | median)" "$(awk '{ print $2 - $1 }' "$out/added.$size" | median)"
done | tee "$out/added.txt"
fi

if [[ " $parts " == *" delay "* ]]; then
echo
echo "## delay: ab at 8 B and 1 KiB, the layer on the new side (SEND_DELAY_US=$delay), $trials trials"
echo "trial  size  pairs  ratio [interval]  difference_us [interval]  verdict  holds_added"
for ((i = 1; i <= trials; i++)); do
  status=0
  "$tool" ab --sizes 8,1K "${sides[@]}" --base-cores "$cores" \
    --new-env "LD_PRELOAD=$layer" --new-env "SEND_DELAY_US=$delay" --json "$out/delay$i.json" \
    >"$out/delay$i.txt" || status=$?
  [ "$status" -le 1 ] || { echo "ab failed ($status), see $out/delay$i.txt" >&2; exit 1; }
  mismatched "$out/delay$i.txt" | awk -v t="$i" '{ print "  MISMATCH trial " t ": " $0 }' >&2
  rows "$out/delay$i.txt" | awk -v t="$i" -v added="$out/added.txt" '
    BEGIN { while ((getline line < added) > 0) { split(line, f, " "); if (f[1] ~ /^[0-9]+$/) a[f[1]] = f[4] } }
    { bytes = ($2 == "KiB") ? $1 * 1024 : $1
      holds = ($10 <= a[bytes] && a[bytes] <= $11) ? "yes" : "no"
      printf "%5d  %4s  %5d  %.3f [%.3f, %.3f]  %.3f [%.3f, %.3f]  %s  %s\n", t, bytes, $3, $6, $7, $8, $9, $10, $11, $12, holds }'
done | tee "$out/delay.txt"
for size in 8 1024; do
  awk -v s="$size" -v n="$trials" '$2 == s { f += ($NF != "" && $(NF - 1) == "REGRESSED"); h += ($NF == "yes") }
    END { printf "%d B: REGRESSED in %d of %d, the interval holds the added time in %d of %d\n", s, f, n, h, n }' \
    "$out/delay.txt"
done
fi
echo "(outputs in $out)"
