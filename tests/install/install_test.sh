#!/usr/bin/env bash
# The tools as installed: `cmake --install` of the build to a temporary prefix puts latency, latency-sweep,
# latency-where and latency-mpi-version in PREFIX/bin; from there --version answers and a sweep runs, finding the
# benchmark beside itself.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/latency-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "install test: $*" >&2; exit 1; }

timeout 60 cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for program in latency latency-sweep latency-where latency-mpi-version; do
  [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is not installed"
done

for program in latency-sweep latency-where; do
  line=$(timeout 10 "$prefix/bin/$program" --version) || fail "$program --version failed"
  [[ $line =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+( \(git [0-9a-f]+(-modified)?\))?$ ]] ||
    fail "$program --version printed '$line'"
done

cd "$prefix"
timeout 120 "$prefix/bin/latency-sweep" run --sizes 8 --repeats 1 --loop 100 --json run.json --csv run.csv >out.txt 2>err.txt ||
  fail "the installed latency-sweep could not run a sweep: $(cat err.txt)"
grep -q "\"latency\": \"$prefix/bin/latency\"" run.json || fail "the sweep did not take the installed benchmark: $(grep '"latency"' run.json)"
[ "$(wc -l <run.csv)" -eq 2 ] || fail "run.csv should hold the header and one size: $(cat run.csv)"
echo "install test: installed to $prefix and ran a sweep from there"
