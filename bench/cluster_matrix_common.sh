# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the parts of bench/cluster_matrix.sh (bench/cluster_matrix_*.sh), after bench/arguments.sh: the
# settings of every part from the environment (bench/cluster_matrix.sh's header names them), the build, and the
# helpers the parts share. A part run alone brings up a cluster of its own and takes it down at its end; run by
# cluster_matrix.sh it works on that script's cluster, named by CLUSTER_NAME and its folder CLUSTER_WORK.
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
pairs=$((nodes * (nodes - 1) / 2)) rounds_a_pass=$((nodes % 2 ? nodes : nodes - 1))

# The cluster's fields (its hosts, the head's ssh stand-in and link) into the variables the parts use.
read_fields() {
  hosts=$(sed -n 's/^nodes=//p' "$work/fields")
  ssh=$(sed -n 's/^ssh=//p' "$work/fields") iface=$(sed -n 's/^iface=//p' "$work/fields")
  mapfile -t tcp < <(tcp_env "$iface")
  # shellcheck disable=SC2119
  mapfile -t hydra < <(launcher_words; over_ssh "$ssh" "$iface")
}

up() {
  "$hosts_sh" cluster "$name" "$owner" "$nodes" >"$work/fields"
  read_fields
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

# Each matrix's wall time is kept in $work/times as "NAME SECONDS".
note_time() { echo "$1 $2" >>"$work/times"; printf '| %s | %.1f | %s | %s |\n' "$1" "$2" "$(rows "$work/$1.csv")" "$(verdicts_of "$work/$1")"; }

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

# The cluster the part works on: cluster_matrix.sh's, or one of its own, up until the part ends (OWNER: the
# process whose end removes it, test_hosts.sh's OWNER_PID).
if [ -n "${CLUSTER_NAME:-}" ]; then
  name=$CLUSTER_NAME work=$CLUSTER_WORK owner=$CLUSTER_OWNER
  read_fields
else
  name=cx$$ work=/tmp/cluster-matrix.$$ owner=$$
  mkdir -p "$work/tmp"
  trap '"$hosts_sh" down "$name" || true; [ "$keep" = 1 ] || rm -rf "$work"' EXIT
  echo "$(library_name), $nodes test hosts, $pairs pairs, $rounds_a_pass rounds a pass with every host in a pair"
  echo "load: $(uptime)"
  echo
  up
fi
