#!/usr/bin/env bash
# Peak resident size of a rank of latency at 8 bytes against that of a program that only starts and stops MPI
# (bench/mpi_init_only.cpp), both under the same launcher and binding; prints per rank the median over RUNS
# interleaved runs of each, in KiB, and the difference.
#
#   bench/memory.sh [mpich|openmpi]      (default mpich)
#
# Environment: RUNS (default 5), CORES (two core numbers, default 12,13), BUILD_DIR as in bench/arguments.sh
# (the baseline is built in its bench/ folder with the MPI compiler wrapper, outside the CMake project). The peak
# is the kernel's (GNU time's "%M", ru_maxrss).
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
runs=${RUNS:-5}
cores=${CORES:-12,13}

# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"

mkdir -p "$build/bench"
baseline=$build/bench/mpi_init_only
compile_helper "$root/bench/mpi_init_only.cpp" "$baseline"
libraries() { ldd "$1" | awk '{ print $1 }' | sort; }
if [ "$(libraries "$build/latency")" != "$(libraries "$baseline")" ]; then
  echo "memory.sh: latency and the baseline load different libraries; the comparison would be unfair" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each rank writes its own peak (KiB) to a file named after its rank, read from the launcher's environment.
cat >"$work/peak.sh" <<'EOF'
#!/bin/sh
rank=${PMI_RANK:-${OMPI_COMM_WORLD_RANK:?no rank in the environment}}
exec /usr/bin/time -f %M -a -o "$PEAK_DIR/$PEAK_NAME.$rank" "$@"
EOF
chmod +x "$work/peak.sh"

measure() { # name program...
  local name=$1
  shift
  launch "PEAK_DIR=$work" "PEAK_NAME=$name" -- "$work/peak.sh" "$@" >/dev/null
}

# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"

for ((i = 0; i < runs; i++)); do
  measure latency "$build/latency" 1000 8
  measure init_only "$baseline"
done

echo "# $mpi, cores $cores, median of $runs runs, peak resident size in KiB"
printf 'rank\tlatency_8B_KiB\tmpi_init_only_KiB\tdifference_KiB\n'
for rank in 0 1; do
  a=$(median <"$work/latency.$rank")
  b=$(median <"$work/init_only.$rank")
  awk -v r="$rank" -v a="$a" -v b="$b" 'BEGIN { printf "%d\t%s\t%s\t%s\n", r, a, b, a - b }'
done
