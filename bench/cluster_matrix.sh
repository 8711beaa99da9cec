#!/usr/bin/env bash
# The figures of docs/figures.md#the-test-cluster-at-64-hosts: a Slurm test cluster of NODES hosts
# (tests/cross_host/test_hosts.sh cluster, default 64) on this machine, and every pair of them measured by the
# one-job engine (`matrix --engine job`, program latency-matrix), in parts (PARTS, default all, in this order):
#
#   cluster    the cluster up and down, and `srun -N NODES hostname` in it, three times each: wall times
#   walltime   the whole matrix, one window a pair, every node in a pair each round (--concurrent all), through one
#              srun step (--mpi of the library) in an allocation, against today's `--engine runs --concurrent all`
#              (a step a pair, a round of NODES/2 steps at once) in the same allocation, alternating ROUNDS times
#              (default 2): the wall time of each and their ratio; then the one job with REPEATS windows a pair, for
#              the cost of a round (the difference over the extra rounds), and the arithmetic for 500 and 2000 nodes
#   pairs      the matrix one pair at a time inside the job (the figures: with NODES hosts on this machine's CPUs
#              many ranks share a CPU, and pairs at once show the mechanics, not the links), REPEATS windows a pair,
#              through one srun step and through Hydra (`-hosts`/`-ppn 1`, over the cluster's ssh stand-in), then
#              Hydra with --concurrent all: wall time, windows, the pairs' median and spread, the verdicts
#   delayed    host DELAYED (default node37) with every frame on its link held DELAY_MS ms each way (default 1;
#              test_hosts.sh delay), the matrix one pair at a time, one window a pair: what the report names
#   lost       a matrix one pair at a time, one window a pair, through srun, and host LOST (default node40) killed
#              (test_hosts.sh slurmd LOST stop) once a third of the windows are in: what the tool says, the windows
#              kept; then `--resume CSV --exclude LOST` in an allocation without it: what it measures, and whether
#              the earlier rows are unchanged
#   lostlink   the same with LOST's link taken down (its eth0) instead: its processes live on and say nothing
#
#   bench/cluster_matrix.sh [mpich|openmpi]      (default mpich)
#
# Every rank is kept on TCP over the hosts' link (the library's transport variables, bench/mpi_setup.sh tcp_env):
# UCX takes shared memory between namespaces of one machine otherwise. The tool's temporary folder is a fresh one
# (TMPDIR): a rankfile sweep of a crowded /tmp is not what is measured. Each part prints `uptime` before and after.
# With LOCK=FILE every part runs holding `flock FILE` (other measurements wait for it, and it for them).
# Needs root and Slurm's packages (scripts/setup-tests.sh). Environment: PARTS, NODES, ROUNDS, REPEATS (default 3),
# DELAYED, DELAY_MS, LOST, LOCK, KEEP=1 leaves the files in /tmp/cluster-matrix.PID, BUILD_DIR as in
# bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
no_extra_words
hosts_sh=$root/tests/cross_host/test_hosts.sh
parts=${PARTS:-cluster walltime pairs delayed lost lostlink} nodes=${NODES:-64} rounds=${ROUNDS:-2} repeats=${REPEATS:-3}
delayed=${DELAYED:-node37} delay_ms=${DELAY_MS:-1} lost=${LOST:-node40} lock=${LOCK:-} keep=${KEEP:-0}
# shellcheck source=bench/mpi_setup.sh
. "$root/bench/mpi_setup.sh"
# shellcheck source=bench/statistics.sh
. "$root/bench/statistics.sh"
cmake --build "$build" -j6 --target latency-matrix >/dev/null
tool=$build/latency-sweep

name=cx$$ work=/tmp/cluster-matrix.$$
mkdir -p "$work/tmp"
trap '"$hosts_sh" down "$name" || true; [ "$keep" = 1 ] || rm -rf "$work"' EXIT
pairs=$((nodes * (nodes - 1) / 2)) rounds_a_pass=$((nodes % 2 ? nodes : nodes - 1))

up() {
  "$hosts_sh" cluster "$name" $$ "$nodes" >"$work/fields"
  hosts=$(sed -n 's/^nodes=//p' "$work/fields")
  ssh=$(sed -n 's/^ssh=//p' "$work/fields") iface=$(sed -n 's/^iface=//p' "$work/fields")
  mapfile -t tcp < <(tcp_env "$iface")
  # shellcheck disable=SC2119
  mapfile -t hydra < <(launcher_words; over_ssh "$ssh" "$iface")
}

# Runs COMMAND... on the head with the transport forced and the fresh temporary folder; prints its wall time in s.
timed() {
  local out=$1 start
  shift
  start=$EPOCHREALTIME
  "$hosts_sh" exec "$name" env "TMPDIR=$work/tmp" "${tcp[@]}" "$@" >"$out.out" 2>"$out.err" || echo $? >"$out.status"
  echo "$EPOCHREALTIME - $start" | bc -l
}

# The matrix verb's words: FILE (its CSV and JSON), then matrix options.
matrix_words() {
  local file=$1
  shift
  printf '%s\n' "$tool" matrix --hosts "$hosts" --csv "$file.csv" --json "$file.json" "$@"
}

# One matrix through srun in an allocation of every node: FILE, then matrix options; prints the wall time.
through_srun() {
  local file=$1 words
  shift
  mapfile -t words < <(matrix_words "$file" "$@")
  timed "$file" salloc --no-kill -N "$nodes" "${words[@]}" -- srun --immediate=5 "$srun_mpi"
}

# The same through Hydra over the ssh stand-in, no Slurm.
through_hydra() {
  local file=$1 words
  shift
  mapfile -t words < <(matrix_words "$file" "$@")
  timed "$file" "${words[@]}" -- "${hydra[@]}"
}

rows() { echo $(($(wc -l <"$1") - 1)); }

# "median, min to max" of the pairs' medians in FILE.csv, in µs.
spread_of() {
  medians "$1" | awk '{ print $2 }' | median_min_max | awk '{ printf "%.2f, %.2f to %.2f", $1, $2, $3 }'
}

verdicts_of() { grep -h '^Pairs: ' "$1.out" || echo "(no report)"; }
stands_out_of() { grep -h '^Stands out: \|^No host stands out' "$1.out" | cut -c1-160 || echo "(none)"; }

# Runs PART holding the measuring lock when one is given.
holding() {
  if [ -n "$lock" ]; then
    exec 9>"$lock"
    flock 9
  fi
  echo "## $1 (load before: $(uptime | sed 's/.*load average: //'))"
  "part_$1"
  echo "(load after: $(uptime | sed 's/.*load average: //'))"
  echo
  [ -z "$lock" ] || flock -u 9
}

part_cluster() {
  local i start up_s down_s host_s
  "$hosts_sh" down "$name"
  for i in 1 2 3; do
    start=$EPOCHREALTIME
    up
    up_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
    start=$EPOCHREALTIME
    "$hosts_sh" exec "$name" srun -N "$nodes" hostname | sort -u >"$work/hostnames"
    host_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
    [ "$(wc -l <"$work/hostnames")" -eq "$nodes" ] || echo "cluster_matrix: srun -N $nodes hostname answered from $(wc -l <"$work/hostnames") hosts" >&2
    start=$EPOCHREALTIME
    "$hosts_sh" down "$name"
    down_s=$(echo "$EPOCHREALTIME - $start" | bc -l)
    printf '| %d | %.2f | %.2f | %.2f |\n' "$i" "$up_s" "$host_s" "$down_s"
  done
  up
}

# Each matrix's wall time is kept in $work/times as "NAME SECONDS".
note_time() { echo "$1 $2" >>"$work/times"; printf '| %s | %.1f | %s | %s |\n' "$1" "$2" "$(rows "$work/$1.csv")" "$(verdicts_of "$work/$1")"; }

part_walltime() {
  local i t
  echo "| matrix | wall (s) | windows | verdicts |"
  echo "|---|---:|---:|---|"
  for i in $(seq "$rounds"); do
    t=$(through_srun "$work/job-all-$i" --repeats 1 --concurrent all)
    note_time "job-all-$i" "$t"
    t=$(through_srun "$work/runs-all-$i" --repeats 1 --concurrent all --engine runs --timeout 20)
    note_time "runs-all-$i" "$t"
  done
  t=$(through_srun "$work/job-all-r$repeats" --repeats "$repeats" --concurrent all)
  note_time "job-all-r$repeats" "$t"
  local job runs one three
  job=$(awk '$1 ~ /^job-all-[0-9]+$/ { print $2 }' "$work/times" | median)
  runs=$(awk '$1 ~ /^runs-all-/ { print $2 }' "$work/times" | median)
  one=$job three=$(awk -v n="job-all-r$repeats" '$1 == n { print $2 }' "$work/times")
  echo
  printf 'median wall: one job %.1f s, a step a pair %.1f s: %.1f times faster\n' "$job" "$runs" "$(echo "$runs / $job" | bc -l)"
  awk -v one="$one" -v three="$three" -v r="$repeats" -v rp="$rounds_a_pass" -v n="$nodes" 'BEGIN {
    round = (three - one) / ((r - 1) * rp)
    fixed = one - rp * round
    printf "a round: (%.1f - %.1f) s / ((%d - 1) x %d rounds) = %.1f ms; the rest of a job (start, trial, end): %.1f - %d x %.1f ms = %.1f s\n",
           three, one, r, rp, 1000 * round, one, rp, 1000 * round, fixed
    for (k = 1; k <= 2; k++) {
      m = k == 1 ? 500 : 2000
      rounds = r * (m % 2 ? m : m - 1)
      printf "%d nodes, %d windows a pair: %d x %d = %d rounds x %.1f ms + %.1f s = %.1f min\n", m, r, r,
             (m % 2 ? m : m - 1), rounds, 1000 * round, fixed, (rounds * round + fixed) / 60
    }
  }'
}

part_pairs() {
  local t
  echo "| way | wall (s) | windows | pairs' median, min to max (µs) | verdicts |"
  echo "|---|---:|---:|---|---|"
  t=$(through_srun "$work/job-one-srun" --repeats "$repeats")
  printf '| srun, one pair at a time | %.1f | %s | %s | %s |\n' "$t" "$(rows "$work/job-one-srun.csv")" "$(spread_of "$work/job-one-srun.csv")" "$(verdicts_of "$work/job-one-srun")"
  t=$(through_hydra "$work/job-one-hydra" --repeats "$repeats")
  printf '| Hydra, one pair at a time | %.1f | %s | %s | %s |\n' "$t" "$(rows "$work/job-one-hydra.csv")" "$(spread_of "$work/job-one-hydra.csv")" "$(verdicts_of "$work/job-one-hydra")"
  t=$(through_hydra "$work/job-all-hydra" --repeats 1 --concurrent all)
  printf '| Hydra, --concurrent all, one window a pair | %.1f | %s | %s | %s |\n' "$t" "$(rows "$work/job-all-hydra.csv")" "$(spread_of "$work/job-all-hydra.csv")" "$(verdicts_of "$work/job-all-hydra")"
  for f in job-one-srun job-one-hydra job-all-hydra; do
    [ ! -e "$work/$f.status" ] || echo "$f: exit status $(cat "$work/$f.status"): $(tail -2 "$work/$f.err")"
  done
}

part_delayed() {
  local t
  "$hosts_sh" delay "$name" "$delay_ms" "$delayed"
  t=$(through_srun "$work/delayed" --repeats 1 --window-ms 5)
  "$hosts_sh" delay "$name" 0 "$delayed"
  printf '%s held %s ms each way; one pair at a time, one window a pair (--window-ms 5): %.1f s, %s windows\n' \
    "$delayed" "$delay_ms" "$t" "$(rows "$work/delayed.csv")"
  stands_out_of "$work/delayed"
  verdicts_of "$work/delayed"
  grep -h "^Outliers: " "$work/delayed.out" | cut -c1-200 || true
  local its others
  its=$(csv_awk -v h="$delayed" 'value("a") == h || value("b") == h { print value("latency_us") }' "$work/delayed.csv" | median)
  others=$(csv_awk -v h="$delayed" 'value("a") != h && value("b") != h { print value("latency_us") }' "$work/delayed.csv" | median)
  printf 'the median window of its pairs: %.1f us; of the others: %.2f us\n' "$its" "$others"
}

part_lost() { lose kill lost; }
part_lostlink() { lose link lostlink; }

# WAY (kill or link) host $lost in the middle of a matrix into FILE.csv, then resume without it.
lose() {
  local way=$1 file=$2
  local csv=$work/$file.csv words start t status at
  mapfile -t words < <(matrix_words "$work/$file" --repeats 1)
  start=$EPOCHREALTIME
  "$hosts_sh" exec "$name" env "TMPDIR=$work/tmp" "${tcp[@]}" salloc --no-kill -N "$nodes" "${words[@]}" -- \
    srun --immediate=5 "$srun_mpi" >"$work/$file.out" 2>"$work/$file.err" &
  local matrix=$!
  while [ ! -s "$csv" ] || [ "$(rows "$csv")" -lt $((pairs / 3)) ]; do
    kill -0 "$matrix" 2>/dev/null || break
    sleep 0.1
  done
  at=$(rows "$csv")
  if [ "$way" = kill ]; then
    "$hosts_sh" slurmd "$name" "$lost" stop
  else
    ip -n "$(sed -n "s/^netns_$lost=//p" "$work/fields")" link set eth0 down
  fi
  local killed=$EPOCHREALTIME
  status=0
  wait "$matrix" || status=$?
  t=$(echo "$EPOCHREALTIME - $killed" | bc -l)
  cp "$csv" "$work/$file-before.csv"
  printf '%s %s after %s of %s windows; the tool ended %.1f s later, exit status %s, %s windows in the CSV\n' \
    "$lost" "$([ "$way" = kill ] && echo killed || echo "cut off (its link down)")" "$at" "$pairs" "$t" "$status" \
    "$(rows "$csv")"
  grep -h '^latency-sweep: ' "$work/$file.err" | grep -v ' pairs of ' | cut -c1-400
  # Until the lost job has been cleaned up on every node (a node is down within SlurmdTimeout), and any node
  # Slurm drained meanwhile resumed: one whose killed step it could not see end (this machine reaps its zombies
  # slowly) is drained as "Kill task failed", which a site's admin resumes, as here, before the matrix goes on.
  local waited=0 node
  while [ "$waited" -lt 120 ]; do
    for node in $("$hosts_sh" exec "$name" sinfo -h -N -t drain -o '%N' | sort -u); do
      [ "$node" = "$lost" ] && continue
      echo "($node drained by Slurm: $("$hosts_sh" exec "$name" sinfo -h -n "$node" -o '%E'); resumed)"
      "$hosts_sh" exec "$name" scontrol update nodename="$node" state=resume
    done
    [ -n "$("$hosts_sh" exec "$name" squeue -h)" ] || break
    sleep 1
    waited=$((waited + 1))
  done
  start=$EPOCHREALTIME
  status=0
  "$hosts_sh" exec "$name" env "TMPDIR=$work/tmp" "${tcp[@]}" salloc --no-kill --immediate=120 -N $((nodes - 1)) -x "$lost" \
    "$tool" matrix --hosts "$hosts" --resume "$csv" --exclude "$lost" --repeats 1 -- \
    srun --immediate=5 "$srun_mpi" >"$work/$file-resumed.out" 2>"$work/$file-resumed.err" || status=$?
  t=$(echo "$EPOCHREALTIME - $start" | bc -l)
  printf 'resume --exclude %s: %.1f s, exit status %s, %s windows in the CSV (%s pairs without %s)\n' "$lost" "$t" \
    "$status" "$(rows "$csv")" "$((pairs - nodes + 1))" "$lost"
  grep -h '^latency-sweep: ' "$work/$file-resumed.err" | cut -c1-300
  if head -n "$(wc -l <"$work/$file-before.csv")" "$csv" | cmp -s - "$work/$file-before.csv"; then
    echo "the rows measured before the loss are unchanged"
  else
    echo "the rows measured before the loss CHANGED"
  fi
  csv_awk -v h="$lost" '{ n[value("a") "," value("b")]++; if (value("a") == h || value("b") == h) w++ }
    END { for (p in n) if (n[p] != 1) bad++; printf "pairs measured: %d, each once: %s; windows with %s: %d (measured before it was lost)\n", length(n), bad ? "no" : "yes", h, w }' "$csv"
}

echo "$(library_name), $nodes test hosts, $pairs pairs, $rounds_a_pass rounds a pass with every host in a pair"
echo "load: $(uptime)"
echo
up
for part in $parts; do
  case $part in
    cluster | walltime | pairs | delayed | lost | lostlink) holding "$part" ;;
    *) echo "cluster_matrix: no part '$part' (cluster, walltime, pairs, delayed, lost, lostlink)" >&2; exit 2 ;;
  esac
done
