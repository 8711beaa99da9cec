#!/usr/bin/env bash
# Sets latency-sweep's figure against NetPIPE's on the same MPI library and the same two cores: every round runs
# one sweep over the sizes (`latency-sweep run`, with the options given) and NetPIPE at each size, the two in
# alternating order, and the table gives per size the median over the rounds of the sweep's median and of
# NetPIPE's figure, their ratio sweep/NetPIPE, the median of the per-round ratios, and the same for the sweep's
# lowest run (its min column) against NetPIPE; the sweep's wall time goes to standard error.
#
#   bench/sweep_vs_netpipe.sh [mpich|openmpi] [-- extra options for latency-sweep run]
#   e.g. bench/sweep_vs_netpipe.sh mpich -- --skip 1000 --window-ms 50
#
# Environment: ROUNDS (default 7), SIZES (bytes, default "8 65536 1048576"), REPEATS (runs per size in each
# sweep, default 5, as the default sweep), CORES (two core numbers, default 12,13), BUILD_DIR as in
# bench/arguments.sh. The sizes, cores and repeats are this
# script's to set, and the launcher is the sweep's own: the extra options may not name --sizes, --cores,
# --repeats, --csv, --json or a launcher (--). A sweep gets --timeout 60 per run unless the options name one.
#
# NetPIPE is run as in bench/netpipe_compare.sh (its header says why each flag): exactly the size, the receive
# region 4198400 bytes past the send region as ours, the time taken from its Mbps column, 1 byte for our 0. Its
# figure is the best of its 3 trials; each trial is about 200 ms of round trips (-n from a rough model of the
# round trip: 1 us + 1 us per 4000 bytes), long enough that its first trials warm up the later ones (shorter
# trials give NetPIPE higher figures: docs/figures.md). The sweep's figure is its median as it prints it. Being
# a best of three, NetPIPE's figure sits below a median by about the spread between runs, whatever the warm-up:
# when the sweep's lowest run matches NetPIPE and its median does not, the gap is that spread, not a warm-up
# left short.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
rounds=${ROUNDS:-7}
sizes=${SIZES:-8 65536 1048576}
repeats=${REPEATS:-5}
cores=${CORES:-12,13}
read -r -a size_words <<<"$sizes"
for size in "${size_words[@]}"; do
  [[ $size =~ ^[0-9]+$ ]] || { echo "$(basename "$0"): SIZES holds '$size', not a size in bytes" >&2; exit 2; }
done

timeout_given=false
for word in "${extra[@]}"; do
  case $word in
    --sizes | --sizes=* | --cores | --cores=* | --repeats | --repeats=* | --csv | --csv=* | --json | --json=* | --)
      echo "sweep_vs_netpipe: '$word' is set by this script (SIZES, CORES, REPEATS), not by the extra options" >&2
      exit 2
      ;;
    --timeout | --timeout=*) timeout_given=true ;;
  esac
done
$timeout_given || extra+=(--timeout 60)

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size_list=$(printf '%s\n' "${size_words[@]}" | paste -sd, -)

sweep() { # -> one "size median min" line per size; the sweep's wall time in $work/wall
  local start end
  rm -f "$work/sweep.csv"
  start=$(date +%s.%N)
  # The whole sweep is bounded too: its runs are, and no more than a few seconds go between them.
  timeout -k 10 900 "$build/latency-sweep" run --sizes "$size_list" --repeats "$repeats" --cores "$cores" \
    --csv "$work/sweep.csv" "${extra[@]}" >"$work/sweep.out" 2>"$work/sweep.err" || {
    echo "sweep_vs_netpipe: the sweep failed:" >&2
    cat "$work/sweep.err" >&2
    return 1
  }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/wall"
  csv_awk '{ print value("size_bytes"), value("median_us"), value("min_us") }' "$work/sweep.csv"
}

netpipe_loop() { # size -> NetPIPE's repeat count for trials of about 200 ms
  awk -v z="$1" 'BEGIN { n = int(200000 / (1 + z / 4000)); print (n < 10 ? 10 : n) }'
}

theirs() { # size -> one-way microseconds
  local size=$(($1 > 0 ? $1 : 1))
  rm -f "$work/np.out"
  launch_limit=120 launch -- "$netpipe" -l "$size" -u "$size" -p 0 -n "$(netpipe_loop "$1")" -O 0,4198400 \
    -o "$work/np.out" >/dev/null 2>&1 || true
  netpipe_us "$work/np.out" "$size" 2>/dev/null
}

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"

echo "# $mpi, cores $cores, $rounds rounds, sweep options: ${extra[*]}," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
# One round of each: "size median min" lines of the sweep in $work/round.ours, "size figure" of NetPIPE in
# $work/round.theirs.
ours_round() { sweep >"$work/round.ours" || : >"$work/round.ours"; }
theirs_round() {
  local size value
  : >"$work/round.theirs"
  for size in "${size_words[@]}"; do
    if value=$(theirs "$size"); then
      echo "$size $value" >>"$work/round.theirs"
    else
      echo "round $round size $size: NetPIPE gave no figure" >&2
    fi
  done
}

for ((round = 1; round <= rounds; round++)); do
  in_turn "$round" ours_round theirs_round
  for size in "${size_words[@]}"; do
    a=$(awk -v z="$size" '$1 == z { print $2 }' "$work/round.ours")
    m=$(awk -v z="$size" '$1 == z { print $3 }' "$work/round.ours")
    b=$(awk -v z="$size" '$1 == z { print $2 }' "$work/round.theirs")
    if [ -z "$a" ] || [ -z "$m" ] || [ -z "$b" ]; then continue; fi
    echo "$a" >>"$work/ours.$size"
    echo "$m" >>"$work/lowest.$size"
    echo "$b" >>"$work/theirs.$size"
    awk -v a="$a" -v b="$b" 'BEGIN { print a / b }' >>"$work/ratio.$size"
    echo "round $round size $size: sweep $a (lowest run $m) netpipe $b" >&2
  done
done

printf 'size_bytes\tsweep_us\tnetpipe_us\tsweep/netpipe\tper_round_ratio\tsweep_lowest_us\tlowest/netpipe\trounds\n'
for size in "${size_words[@]}"; do
  [ -s "$work/ratio.$size" ] || { printf '%s\tno complete round\n' "$size"; continue; }
  awk -v z="$size" -v a="$(median <"$work/ours.$size")" -v b="$(median <"$work/theirs.$size")" \
    -v r="$(median <"$work/ratio.$size")" -v m="$(median <"$work/lowest.$size")" \
    -v n="$(wc -l <"$work/ratio.$size")" \
    'BEGIN { printf "%d%s\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%d\n",
                    z, (z == 0 ? " (NetPIPE 1)" : ""), a, b, a / b, r, m, m / b, n }'
done
echo "sweep wall time: median $(median <"$work/wall") s over $(wc -l <"$work/wall") sweeps" >&2
