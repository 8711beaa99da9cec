#!/bin/sh
# Draws the pictures of docs/ again and prints again the tool's output shown beside them, from the runs kept in
# docs/ (nothing is measured), with latency-sweep as built now, so that the pages show what the tool draws and says
# today. Run it after a change to a picture or to a message of the matrix's report:
#
#   scripts/regenerate_docs.sh [BUILD_DIR]      (default: build; latency-sweep is built there first)
#
# It redraws docs/sweep.svg (docs/sweep-mpich.csv, docs/sweep-openmpi.csv), docs/matrix.svg and the report beside
# it in docs/figures.md (docs/matrix.csv: this machine's 15 cores, so it needs cores 0-14 to be usable here),
# docs/slurm-matrix.svg and the table and report beside it in docs/slurm.md (docs/slurm-matrix.csv). A page's
# text is replaced between the lines "<!-- regenerated: NAME -->" and "<!-- end regenerated -->"; every file is
# written aside and renamed over the old one, which stays as it was when a step fails (exit status 1).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
tool=$build/latency-sweep
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

cmake --build "$build" --target latency-sweep -j4 >"$work/build.log" 2>&1 || {
  cat "$work/build.log" >&2
  echo "regenerate_docs: latency-sweep did not build in $build" >&2
  exit 1
}

# splice PAGE NAME FILE: the lines of FILE, fenced as code, in place of PAGE's text between its NAME markers.
splice() {
  grep -qxF "<!-- regenerated: $2 -->" "$1" || {
    echo "regenerate_docs: $1 has no line '<!-- regenerated: $2 -->'" >&2
    exit 1
  }
  awk -v begin="<!-- regenerated: $2 -->" -v text="$3" '
    $0 == begin { print; print "```"; while ((getline line < text) > 0) print line; print "```"; inside = 1; next }
    inside && $0 == "<!-- end regenerated -->" { inside = 0 }
    !inside { print }' "$1" >"$1.regenerated"
  mv "$1.regenerated" "$1"
}

# run OUTPUT COMMAND...: the command's standard output into OUTPUT; its standard error shown when it fails.
run() {
  output=$1
  shift
  "$@" >"$output" 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    echo "regenerate_docs: failed: $*" >&2
    exit 1
  }
}

run "$work/sweep.out" "$tool" plot docs/sweep-mpich.csv docs/sweep-openmpi.csv -o docs/sweep.svg

# The core matrix: the report under the table (the table itself is too wide to stand beside the picture).
run "$work/matrix.out" "$tool" matrix --cores 0-14 --repeats 3 --resume docs/matrix.csv -o docs/matrix.svg
awk 'report { print } /^$/ { report = 1 }' "$work/matrix.out" >"$work/matrix.report"
splice docs/figures.md "matrix report" "$work/matrix.report"

run "$work/slurm.out" "$tool" matrix --hosts node1,node2,node3,node4 --repeats 3 --loop 1000 \
  --resume docs/slurm-matrix.csv -o docs/slurm-matrix.svg
awk 'NR > 1' "$work/slurm.out" >"$work/slurm.table"  # the table's title line is the page's own text
splice docs/slurm.md "slurm matrix" "$work/slurm.table"

echo "regenerate_docs: redrew docs/sweep.svg, docs/matrix.svg, docs/slurm-matrix.svg; rewrote the reports in" \
  "docs/figures.md and docs/slurm.md"
