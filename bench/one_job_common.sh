# shellcheck shell=bash disable=SC2034
# Sourced by the parts of bench/one_job_engine.sh (bench/one_job_*.sh), after bench/arguments.sh: the settings of
# every part from the environment (the part's header names its own), the work folder, the build's latency-sweep,
# and the helpers the parts share: seconds (a command's wall time), round_trips_a_pair and pair_medians (of a
# matrix CSV). Prints the load and the library first.
for word in "${extra[@]}"; do
  [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || { echo "$(basename "$0" .sh): '$word' is not NAME=VALUE" >&2; exit 2; }
done
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
# shellcheck source=bench/in_turn.sh
. "$root/bench/in_turn.sh"
parts=${PARTS:-matrix agreement run at-once} cores=${CORES:-} rounds=${ROUNDS:-2} rounds_run=${ROUNDS_RUN:-5}
at_once=${AT_ONCE:-2 3 all} rounds_at_once=${ROUNDS_AT_ONCE:-2} rounds_agree=${ROUNDS_AGREE:-15} agree_loop=${AGREE_LOOP:-20000} split_us=${SPLIT_US:-0.35}
rounds_wall=${ROUNDS_WALL:-1} run_sizes=${RUN_SIZES:-8,64K}
pair=${PAIR:-8,9} rounds_levels=${ROUNDS_LEVELS:-20} level_sizes=${LEVEL_SIZES:-8 65536 1048576}
keep=${KEEP:-0}
work=/tmp/one-job-engine.$$
mkdir -p "$work"
trap '[ "$keep" = 1 ] || rm -rf "$work"' EXIT
tool=$build/latency-sweep
[ -n "$cores" ] || cores=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr , '\n' |
  awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | head -6 | paste -sd,)

echo "load: $(uptime)"
echo "library: $(library_name), build $build"

# Seconds a command takes, its output to the files given.
seconds() {
  local out=$1 err=$2 start end
  shift 2
  start=$(date +%s.%N)
  "$@" >"$out" 2>"$err" || { echo "failed: $*" >&2; cat "$err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'
}

# The timed round trips a pair of a matrix CSV: the sum of its runs' loops, the median over the pairs.
round_trips_a_pair() {
  csv_awk '{ t[value("a") "-" value("b")] += value("loop") } END { for (p in t) print t[p] }' "$1" | median
}

# Each pair's median of a matrix CSV, "a-b median" a line, sorted by pair.
pair_medians() {
  medians "$1" | sed 's/,/-/' | sort
}

