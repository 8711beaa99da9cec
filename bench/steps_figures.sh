#!/usr/bin/env bash
# The figures of docs/figures.md#steps: `latency-sweep steps` over its default range (0 B to 4 MiB) on the cores
# PAIR (default 3,4), RUNS runs (default 10) of each setting, each run under the timing lock
# (/tmp/latency-timing.lock) with the 1-minute load beside it:
#   - the library's own switch moved to each of THRESHOLDS (bytes, default "3000 20000 100000") in the ranks'
#     environment: MPICH (ch4:ucx) UCX_RNDV_THRESH=T, Open MPI btl_vader_eager_limit (OMPI_MCA_btl_vader_eager_limit=T,
#     whose step comes 55 bytes before T: the limit counts the message's header)
#   - the default settings (SETTINGS=default alone, or SETTINGS=moved for the moved ones alone)
# Each run is a line: the setting, the steps named (first size:jump in us), the unclear ones, the wall time, the
# load. Then per setting: for a moved switch, in how many runs exactly one step was named within 8 bytes of where it
# should be; for every setting, each first size named and in how many runs it was named (within 8 bytes).
#
#   bench/steps_figures.sh [mpich|openmpi] [-- words for latency-sweep steps]      (default mpich)
#
# Environment: PAIR, RUNS, THRESHOLDS, SETTINGS, BUILD_DIR as in bench/arguments.sh, KEEP=1 leaves the files in
# /tmp/steps-figures.PID.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
pair=${PAIR:-3,4} runs=${RUNS:-10} thresholds=${THRESHOLDS:-3000 20000 100000} settings=${SETTINGS:-moved default}
work=/tmp/steps-figures.$$
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

# One run of steps with the variable given (or none): a line of what it named.
one_run() { # setting [NAME=VALUE]
  local setting=$1 json="$work/run.json" load
  shift
  # The wall time and the load taken inside the lock, once the other measurements are done.
  flock /tmp/latency-timing.lock bash -c 'uptime | sed "s/.*load average: //; s/,.*//" >"$0/load"
    start=$(date +%s%N); "$@"; status=$?; echo $(( ($(date +%s%N) - start) / 1000000 )) >"$0/wall_ms"; exit $status' \
    "$work" env "$@" "$build/latency-sweep" steps --cores "$pair" --json "$json" ${extra[@]+"${extra[@]}"} \
    >/dev/null 2>"$work/err" || { echo "$setting: failed: $(tail -1 "$work/err")"; return; }
  python3 - "$json" "$setting" "$(cat "$work/wall_ms")" "$(cat "$work/load")" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
named = " ".join(f"{s['at_bytes']}:{s['jump_us']:.2f}" for s in d["steps"]) or "-"
unclear = " ".join(f"{s['below_bytes']}-{s['at_bytes']}" for s in d["unclear"]) or "-"
print(f"{sys.argv[2]}\tnamed {named}\tunclear {unclear}\tno step {d['candidates_without_step']}"
      f"\twall {int(sys.argv[3]) / 1000:.1f} s\tload {sys.argv[4]}")
PY
}

variable() { # threshold
  if [ "$mpi" = mpich ]; then echo "UCX_RNDV_THRESH=$1"; else echo "OMPI_MCA_btl_vader_eager_limit=$1"; fi
}
expected() { # threshold
  if [ "$mpi" = mpich ]; then echo "$1"; else echo $(($1 - 55)); fi
}

echo "# $(library_name), cores $pair, $runs runs a setting; $(uptime)"
: >"$work/lines"
for setting in $settings; do
  if [ "$setting" = moved ]; then
    for t in $thresholds; do
      for _ in $(seq "$runs"); do one_run "$(variable "$t")" "$(variable "$t")" | tee -a "$work/lines"; done
    done
  else
    for _ in $(seq "$runs"); do one_run default | tee -a "$work/lines"; done
  fi
done
echo "# $(uptime)"
echo "# per setting"
for setting in $settings; do
  if [ "$setting" = moved ]; then
    for t in $thresholds; do
      want=$(expected "$t")
      awk -F'\t' -v s="$(variable "$t")" -v want="$want" '$1 == s {
        n++; sub(/^named /, "", $2); k = split($2, steps, " ")
        if (k == 1) { split(steps[1], f, ":"); if (f[1] >= want - 8 && f[1] <= want + 8) hit++ }
      } END { printf "%s: one step within 8 B of %d in %d of %d runs\n", s, want, hit, n }' "$work/lines"
    done
  fi
done
awk -F'\t' '{
  n[$1]++; sub(/^named /, "", $2); k = split($2, steps, " ")
  for (i = 1; i <= k; i++) { split(steps[i], f, ":"); if (f[1] == "-") continue
    found = 0
    for (key in seen) { split(key, g, SUBSEP); if (g[1] == $1 && g[2] - f[1] <= 8 && f[1] - g[2] <= 8) { seen[key]++; found = 1; break } }
    if (!found) seen[$1, f[1]] = 1 }
} END { for (key in seen) { split(key, g, SUBSEP); printf "%s: a step at %d B named in %d of %d runs\n", g[1], g[2], seen[key], n[g[1]] } }' \
  "$work/lines" | sort
