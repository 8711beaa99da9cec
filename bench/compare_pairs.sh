#!/usr/bin/env bash
# How often `compare` claims a regression that is not there: PAIRS pairs of independent default sweeps of one
# binary, one after the other (each sweep with its JSON beside its CSV, as `run --csv F.csv --json F.json` writes),
# each pair compared both ways (A against B and B against A). Prints, per pair and direction, the sizes REGRESSED,
# improved, same and unclear, then how many comparisons named a regression at all.
#
#   bench/compare_pairs.sh [mpich|openmpi] [-- further run options]      (default mpich; e.g. -- --cores 8,9)
#
# Environment: OUT (where the sweeps go; default a fresh directory under /tmp), PAIRS (default 10), BUILD_DIR as
# in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
out=${OUT:-$(mktemp -d /tmp/compare-pairs.XXXXXX)}
pairs=${PAIRS:-10}
mkdir -p "$out"
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"

# "REGRESSED improved same unclear" counts of one compare's table.
verdicts() {
  awk '$NF == "REGRESSED" { r++ } $NF == "improved" { i++ } $NF == "same" { s++ } $NF == "unclear" { n++ }
       END { printf "%d %d %d %d\n", r, i, s, n }' "$1"
}

flagged=0
comparisons=0
echo "pair direction regressed improved same unclear"
for p in $(seq 1 "$pairs"); do
  for side in a b; do
    "$build/latency-sweep" run --csv "$out/$side$p.csv" --json "$out/$side$p.json" "${extra[@]}" >/dev/null
  done
  for direction in ab ba; do
    first=${direction:0:1}
    second=${direction:1:1}
    set +e
    "$build/latency-sweep" compare "$out/$first$p.csv" "$out/$second$p.csv" >"$out/compare-$direction$p.txt"
    status=$?
    set -e
    [ "$status" -le 1 ] || { echo "compare failed with status $status" >&2; exit 1; }
    read -r r i s n < <(verdicts "$out/compare-$direction$p.txt")
    echo "$p $first-$second $r $i $s $n"
    comparisons=$((comparisons + 1))
    [ "$r" -eq 0 ] || flagged=$((flagged + 1))
  done
done
echo "comparisons naming a regression: $flagged of $comparisons (files in $out)"
