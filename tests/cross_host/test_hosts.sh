#!/usr/bin/env bash
# Two test hosts on this machine, for running the benchmark's two ranks on two "hosts" that only talk over a
# network link. Each host is a network namespace with one interface, eth0, on a bridge; a third namespace, the
# head, is where the MPI launcher runs (like a login node), so that both ranks start through the launcher's
# remote start. Nothing is added to this machine's own network: the bridge lives in a namespace of its own too.
# Commands on a host or the head also run under a host name of their own (the namespace's name): Open MPI's
# daemons name their session directories in /tmp after the host, and two of them under one name collide.
#
#   test_hosts.sh up NAME [OWNER_PID]
#       Makes the test hosts NAME (letters and digits, at most 12) and prints, one per line, shell-readable:
#         host_a=ADDRESS      host_b=ADDRESS    the two hosts, to give the launcher as host names
#         head=ADDRESS        the head's address (where the launcher listens for its remote daemons)
#         iface=eth0          each host's (and the head's) interface on the link
#         ssh=PATH            a stand-in for ssh: `PATH [ssh options] HOST COMMAND...` runs COMMAND with sh -c
#                             in HOST's namespace, HOST being host_a, host_b, netns_a, netns_b or the words a,
#                             b; the environment is kept, as the MPI launchers need it
#         netns_a=NS  netns_b=NS  netns_head=NS   the namespaces, for `ip netns exec` or `ip -n NS -s link`
#       With OWNER_PID, the hosts remove themselves once that process has ended, whichever way it ended.
#       Exits 77, with the reason on standard error, where network namespaces cannot be made (not root).
#   test_hosts.sh cluster NAME [OWNER_PID] [NODES]
#       Makes a Slurm test cluster NAME: the head runs slurmctld (and the one munged of the cluster, whose
#       socket every host reaches through the file system), NODES compute hosts node1..nodeN (4 by default, 2 to
#       64) each run their own `slurmd -N nodeK`, all from one generated slurm.conf. Each host has its own host
#       name and a private /etc/hosts naming the head and every node. With at least N + 1 CPUs allowed here each
#       slurmd runs on CPUs of its own, two each when 2N + 1 fit, else one, from the end of the list (never the
#       first), and its tasks inherit them; with fewer, every node runs on all of them. Returns once sinfo shows
#       every node idle (at most 30 s). Prints, one per line, shell-readable:
#         nodes=node1,...,nodeN   the compute hosts, in Slurm's order
#         node1=ADDRESS ... nodeN=ADDRESS  head=ADDRESS  iface=eth0
#         slurm_conf=PATH     the cluster's slurm.conf (exec sets SLURM_CONF to it)
#         ssh=PATH            a stand-in for ssh: `PATH [ssh options] NODE COMMAND...` runs COMMAND with sh -c
#                             on NODE (nodeK or its address) as its slurmd runs there: in its namespaces, under
#                             its host name, with the cluster's /etc/hosts, on its CPUs; the environment is
#                             kept. With it, from exec, an MPI launcher starts ranks on the nodes by itself
#                             (Open MPI's binding puts every node's rank on CPU 0 whatever the node's CPUs:
#                             give it --bind-to none, as on up's hosts).
#         netns_node1=NS ... netns_nodeN=NS  netns_head=NS
#       With OWNER_PID as for up (empty for none). Exits 77, with the reason on standard error, without root or
#       without Slurm's and munge's programs (scripts/setup-tests.sh installs them). The nodes, their addresses and
#       CPUs are kept in the cluster's folder, for the verbs below.
#   test_hosts.sh exec NAME COMMAND...
#       Runs COMMAND on the head, environment kept: this is where the launcher is started (on a cluster:
#       srun, salloc, sbatch, with SLURM_CONF set, or a launcher over the cluster's ssh stand-in). The head's
#       address is on the hosts' link only, so a launcher needs telling to listen there (Hydra: -iface eth0).
#   test_hosts.sh delay NAME MS [HOST]
#       From now on HOST's link (host b's, by default; on a cluster one of the nodes) holds every frame for
#       MS milliseconds in each direction (vde_switch and wirefilter between two taps), so a round trip to
#       HOST takes 2*MS longer and the one-way latency the benchmark reports rises by MS. `delay NAME 0 [HOST]`
#       makes the link straight again.
#   test_hosts.sh slurmd NAME NODE stop|start
#       On a cluster: stop kills everything on NODE, its slurmd and any job step (SIGKILL, as a node that
#       died); start runs its slurmd again and waits until every node is idle (the node registers again, and
#       is back in service even when slurmctld had marked it down).
#   test_hosts.sh down NAME
#       Removes every process, namespace, link, tap and file of the test hosts or cluster NAME (its files are
#       in /tmp/latency-test-hosts.NAME); quiet when already gone.
set -euo pipefail

readonly subnet=10.99.0
readonly addr_a=$subnet.1 addr_b=$subnet.2 addr_head=$subnet.10
readonly mask=24 iface=eth0
# A cluster's compute hosts: node K at $subnet.(100 + K), clear of the head's address whatever their number.
readonly node_base=100 default_nodes=4 max_nodes=64
# The nodes of the cluster set_names named, in order, with their addresses and CPUs ("" where a node runs on
# all of them), as make_node_table chose them and load_nodes reads them back from $dir/nodes.
cluster_nodes=()
declare -A node_addr=() node_cpus=()
# How long a cluster may take until sinfo shows every node idle, in tenths of a second.
readonly idle_limit_ds=300

die() { echo "test_hosts: $*" >&2; exit 1; }

# On the way out of a failed step (WHAT), runs UNDO... and exits with the step's status.
undo_if_failed() {
  local status=$? what=$1
  shift
  if [ $status -ne 0 ]; then
    echo "test_hosts: $what failed, undoing it" >&2
    "$@" || true
  fi
  exit $status
}

ns_exists() { ip netns list | grep -E "^$1( |\$)" >/dev/null; }

name_ok() { [[ $1 =~ ^[A-Za-z0-9]{1,12}$ ]] || die "bad name '$1': letters and digits, at most 12"; }

set_names() {
  name_ok "$1"
  name=$1
  ns_net=latency-$1-net ns_a=latency-$1-a ns_b=latency-$1-b ns_head=latency-$1-head
  dir=/tmp/latency-test-hosts.$1
}

# The namespace of HOST (a, b, head, node1...) of the test hosts set_names named.
ns_of() { echo "latency-$name-$1"; }

# The namespaces of the test hosts or cluster NAME, the network's own last.
all_namespaces() {
  ip netns list | sed -n "s/^\\(latency-$name-[a-z0-9]*\\)\\( .*\\)\\{0,1\\}\$/\\1/p" | grep -vx "$ns_net" || true
  ! ns_exists "$ns_net" || echo "$ns_net"
}

# The lines of an ssh stand-in that skip ssh's own options, up to the host.
skip_ssh_options() {
  cat <<'EOF'
while [ $# -gt 0 ]; do
  case "$1" in
    -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
EOF
}

write_ssh_standin() {
  {
    cat <<EOF
#!/bin/sh
# ssh for the test hosts $1: skips ssh's options, then runs the command, as the remote shell would, in the
# host's network namespace under the host's own name. The environment is kept.
EOF
    skip_ssh_options
    cat <<EOF
[ \$# -ge 2 ] || { echo "ssh (test hosts $1): usage: ssh HOST COMMAND..." >&2; exit 255; }
case "\$1" in
  $addr_a|a|$ns_a) ns=$ns_a ;;
  $addr_b|b|$ns_b) ns=$ns_b ;;
  *) echo "ssh (test hosts $1): \$1: not one of the test hosts" >&2; exit 255 ;;
esac
shift
exec ip netns exec "\$ns" unshare --uts sh -c 'hostname "\$0" && exec sh -c "\$1"' "\$ns" "\$*"
EOF
  } >"$dir/ssh"
  chmod +x "$dir/ssh"
}

start_watchdog() {
  local owner=$1 self
  self=$(readlink -f "$0")
  setsid -f sh -c 'echo $$ >"$1/watchdog.pid"; while kill -0 "$2" 2>/dev/null; do sleep 1; done
                   exec "$3" down "$4"' watchdog "$dir" "$owner" "$self" "$name" </dev/null >/dev/null 2>&1
  for _ in $(seq 50); do [ -s "$dir/watchdog.pid" ] && return; sleep 0.1; done
  die "the watchdog did not start"
}

# The first step of `up` and `cluster`: the network's namespace (which tells whether namespaces can be made
# here at all: exits 77 where they cannot) and its bridge, the folder, the undo trap (WHAT: the verb) and, with
# OWNER, the watchdog.
make_network() {
  local owner=$1 what=$2 err
  if [ -e "$dir" ] || ns_exists "$ns_net"; then die "test hosts $name exist already"; fi
  if ! err=$(ip netns add "$ns_net" 2>&1); then
    echo "test_hosts: cannot make network namespaces here (they need root): $err" >&2
    exit 77
  fi
  mkdir -p "$dir"
  # shellcheck disable=SC2064 # expanded now: a name is letters and digits only
  trap "undo_if_failed '$what $name' cmd_down $name" EXIT
  [ -z "$owner" ] || start_watchdog "$owner"
  ip -n "$ns_net" link set lo up
  ip -n "$ns_net" link add br0 type bridge
  ip -n "$ns_net" link set br0 up
}

# Host HOST at ADDRESS: a namespace whose eth0 is one end of a veth, the other end (port-HOST) on the bridge.
make_host() {
  local host=$1 addr=$2 ns
  ns=$(ns_of "$host")
  ip netns add "$ns"
  ip -n "$ns_net" link add "port-$host" type veth peer name "$iface" netns "$ns"
  ip -n "$ns_net" link set "port-$host" master br0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "$addr/$mask" dev "$iface"
  ip -n "$ns" link set "$iface" up
}

cmd_up() {
  local owner=${2:-}
  set_names "$1"
  for tool in ip setsid unshare; do command -v $tool >/dev/null || die "$tool not found (scripts/setup-tests.sh installs it)"; done
  make_network "$owner" up
  make_host a "$addr_a"
  make_host b "$addr_b"
  make_host head "$addr_head"
  write_ssh_standin "$name"
  printf '%s\n' "host_a=$addr_a" "host_b=$addr_b" "head=$addr_head" "iface=$iface" "ssh=$dir/ssh" \
    "netns_a=$ns_a" "netns_b=$ns_b" "netns_head=$ns_head"
}

# Sets on_host to the words that run a command on HOST of the cluster: in its network namespace (through
# nsenter: `ip netns exec` remounts /sys, and slurmd then finds no cgroup file system), in a UTS and a mount
# namespace of its own under the host's name with the cluster's /etc/hosts, on the CPUs CPUS when given, with
# SLURM_CONF naming the cluster's slurm.conf.
on_host() {
  local host=$1 cpus=${2:-}
  on_host=(env "SLURM_CONF=$dir/slurm.conf" nsenter "--net=/run/netns/$(ns_of "$host")" unshare --uts --mount
           sh -c 'h=$0 f=$1; shift; hostname "$h" && mount --bind "$f" /etc/hosts && exec "$@"' "$host" "$dir/etc-hosts")
  [ -z "$cpus" ] || on_host+=(taskset -c "$cpus")
}

# Starts COMMAND... on HOST (on CPUS when given) in a session of its own, as DAEMON: its pid in
# $dir/pids/HOST.DAEMON.pid, its output appended to $dir/logs/HOST.DAEMON.out.
start_daemon() {
  local host=$1 daemon=$2 cpus=$3
  shift 3
  on_host "$host" "$cpus"
  local pidfile=$dir/pids/$host.$daemon.pid
  rm -f "$pidfile"
  # In / : the folder it was started from may go, and slurmstepd gets its own from slurmd.
  setsid -f sh -c 'echo $$ >"$0"; cd / && exec "$@"' "$pidfile" "${on_host[@]}" "$@" \
    </dev/null >>"$dir/logs/$host.$daemon.out" 2>&1
  for _ in $(seq 50); do [ -s "$pidfile" ] && return; sleep 0.1; done
  die "$daemon did not start on $host"
}

# The cluster's ssh: as up's, but onto a node by name or address, and through the very words its slurmd was
# started with (on_host), so that a launcher's daemons and ranks run where a job step's would: in the node's
# namespaces, under its name, with the cluster's /etc/hosts, on its CPUs. Each node's words are written out
# quoted (printf %q) into the stand-in, which is bash for that reason.
write_cluster_ssh_standin() {
  local node
  {
    cat <<EOF
#!/usr/bin/env bash
# ssh for the Slurm test cluster $name: skips ssh's options, then runs the command, as the remote shell would,
# on the node named (nodeK or its address) as its slurmd runs there. The environment is kept.
set -euo pipefail
EOF
    skip_ssh_options
    cat <<EOF
[ \$# -ge 2 ] || { echo "ssh (Slurm test cluster $name): usage: ssh NODE COMMAND..." >&2; exit 255; }
case "\$1" in
EOF
    for node in "${cluster_nodes[@]}"; do
      on_host "$node" "${node_cpus[$node]}"
      printf '  %s|%s) on_node=(%s) ;;\n' "$node" "${node_addr[$node]}" "$(printf '%q ' "${on_host[@]}")"
    done
    cat <<EOF
  *) echo "ssh (Slurm test cluster $name): \$1: not one of its nodes" >&2; exit 255 ;;
esac
shift
exec "\${on_node[@]}" sh -c "\$*"
EOF
  } >"$dir/ssh"
  chmod +x "$dir/ssh"
}

# The CPUs this process may run on, one a line, in order.
allowed_cpus() {
  local part parts=()
  IFS=, read -ra parts <<<"$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}

# Chooses the cluster's COUNT nodes, their addresses and CPUs, keeps them in $dir/nodes (a line "NAME ADDRESS
# CPUS" each, CPUS - for all) and loads them. With at least COUNT + 1 CPUs allowed here each node gets CPUs of
# its own from the end of the list, two when 2 * COUNT + 1 fit, else one: no two hosts share a core, and the
# first cores, where other jobs bind theirs, stay out. With fewer every node runs on all of them.
make_node_table() {
  local count=$1 cpus=() n each=0 k list
  mapfile -t cpus < <(allowed_cpus)
  n=${#cpus[@]}
  if [ "$n" -ge $((2 * count + 1)) ]; then each=2; elif [ "$n" -ge $((count + 1)) ]; then each=1; fi
  for k in $(seq "$count"); do
    list=-
    [ $each -eq 0 ] || list=$(IFS=,; echo "${cpus[*]:n - each * (count - k + 1):each}")
    echo "node$k $subnet.$((node_base + k)) $list"
  done >"$dir/nodes"
  load_nodes
}

# Reads the cluster's nodes back from $dir/nodes, so that the verbs after `cluster` need not be told them.
load_nodes() {
  local node addr cpus
  [ -s "$dir/nodes" ] || die "no Slurm test cluster $name"
  cluster_nodes=()
  while read -r node addr cpus; do
    cluster_nodes+=("$node")
    node_addr[$node]=$addr
    if [ "$cpus" = - ]; then node_cpus[$node]=""; else node_cpus[$node]=$cpus; fi
  done <"$dir/nodes"
}

# Whether NODE is one of the cluster's nodes (compared as words: NODE is the user's).
is_node() {
  local node
  for node in "${cluster_nodes[@]}"; do [ "$node" != "$1" ] || return 0; done
  return 1
}

# The CPUs slurm.conf gives NODE: as many as it has of its own; where all are shared, two (one on a machine
# of one), as each node always had.
cpu_count() {
  local list=${node_cpus[$1]} commas
  if [ -z "$list" ]; then echo $(($(nproc) < 2 ? 1 : 2)); return; fi
  commas=${list//[^,]/}
  echo $((${#commas} + 1))
}

write_cluster_files() {
  local node list
  mkdir -p "$dir/pids" "$dir/logs" "$dir/ctld" "$dir/munge"
  chmod 755 "$dir" "$dir/munge"  # munged refuses a socket in a folder that not every user may enter
  {
    echo "127.0.0.1 localhost"
    echo "$addr_head head"
    for node in "${cluster_nodes[@]}"; do echo "${node_addr[$node]} $node"; done
  } >"$dir/etc-hosts"
  for node in "${cluster_nodes[@]}"; do mkdir -p "$dir/$node/spool" "$dir/$node/tmp"; done
  list=$(IFS=,; echo "${cluster_nodes[*]}")
  # One slurm.conf for the head and every node. %n is the node's name: each slurmd keeps its own spool, pid,
  # log and temporary folder (PMIx steps of two nodes that share one collide there).
  cat >"$dir/slurm.conf" <<EOF
# The Slurm test cluster $name of tests/cross_host/test_hosts.sh.
ClusterName=latency$name
SlurmctldHost=head($addr_head)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/ctld
SlurmctldPidFile=$dir/ctld/slurmctld.pid
SlurmctldLogFile=$dir/logs/head.slurmctld.log
SlurmdSpoolDir=$dir/%n/spool
SlurmdPidFile=$dir/%n/slurmd.pid
SlurmdLogFile=$dir/logs/%n.slurmd.log
TmpFS=$dir/%n/tmp
# Each node's tasks get its temporary folder as TMPDIR, as a node of its own has its own /tmp: Open MPI names its
# session folders after the host and the job, and two clusters' node1 would share them in this machine's /tmp.
TaskProlog=$dir/task-prolog
# No cgroups: a node's tasks stay on its slurmd's CPUs (task/none: they inherit its taskset), and the
# processes of a job are found through their parents.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
# A node that stops answering is marked down within seconds, and one that registers again is back in service.
SlurmdTimeout=10
SlurmctldTimeout=10
ReturnToService=2
MessageTimeout=5
KillWait=2
InactiveLimit=0
MinJobAge=10
EOF
  for node in "${cluster_nodes[@]}"; do
    echo "NodeName=$node NodeAddr=${node_addr[$node]} CPUs=$(cpu_count "$node") State=UNKNOWN"
  done >>"$dir/slurm.conf"
  echo "PartitionName=test Nodes=$list Default=YES MaxTime=INFINITE State=UP" >>"$dir/slurm.conf"
  printf '#!/bin/sh\necho "export TMPDIR=%s/$SLURMD_NODENAME/tmp"\n' "$dir" >"$dir/task-prolog"
  chmod 755 "$dir/task-prolog"
  mungekey --create --keyfile="$dir/munge/munge.key"
}

start_slurmd() {
  local node=$1
  is_node "$node" || die "'$node' is not one of the cluster's nodes (${cluster_nodes[*]})"
  start_daemon "$node" slurmd "${node_cpus[$node]}" slurmd -D -N "$node"
}

# Waits until sinfo shows every node of the cluster idle.
wait_idle() {
  local states=""
  on_host head
  for _ in $(seq $idle_limit_ds); do
    states=$("${on_host[@]}" sinfo -h -N -o '%N %t' 2>/dev/null || true)
    [ "$(grep -c ' idle$' <<<"$states")" -ne ${#cluster_nodes[@]} ] || return 0
    sleep 0.1
  done
  die "the cluster's nodes are not all idle after $((idle_limit_ds / 10)) s: $(tr "\n" " " <<<"$states")(logs in $dir/logs)"
}

# Refuses (exit 77, each limit that is too low named) a cluster of COUNT nodes that this machine's limits cannot
# hold, before anything is made: a network namespace for each node, the head and the bridge; a UTS and a mount
# namespace for each daemon (munged, slurmctld, a slurmd a node) and for each command the ssh stand-in runs on a
# node (a launcher's daemon on each, and one more beside it); and processes and threads, about 40 a node while a
# job runs (slurmd, a step's slurmstepd, a rank and their threads; a launcher's daemon).
check_limits() {
  local count=$1 limit need low=()
  for limit in net:$((count + 2)) uts:$((3 * count + 2)) mnt:$((3 * count + 2)); do
    need=${limit#*:}
    limit=/proc/sys/user/max_${limit%%:*}_namespaces
    [ ! -r "$limit" ] || [ "$(cat "$limit")" -ge "$need" ] || low+=("$limit is $(cat "$limit"), $need needed")
  done
  need=$((40 * count + 200))
  [ "$(cat /proc/sys/kernel/pid_max)" -ge "$need" ] || low+=("/proc/sys/kernel/pid_max is $(cat /proc/sys/kernel/pid_max), $need needed")
  [ "$(ulimit -u)" = unlimited ] || [ "$(ulimit -u)" -ge "$need" ] || low+=("ulimit -u is $(ulimit -u), $need needed")
  if [ ${#low[@]} -gt 0 ]; then
    echo "test_hosts: cluster: $count nodes need more than this machine's limits allow: $(printf '%s; ' "${low[@]}")raise them (sysctl, ulimit) or ask for fewer nodes" >&2
    exit 77
  fi
}

cmd_cluster() {
  local owner=${2:-} count=${3:-$default_nodes} tool missing=() node
  set_names "$1"
  [[ -z $owner || $owner =~ ^[0-9]+$ ]] || die "cluster: '$owner' is not a process id"
  # Spelt out, not compared as a number: "08" or "1e1" are not node counts.
  if ! [[ $count =~ ^([2-9]|[1-5][0-9]|6[0-4])$ ]]; then
    echo "test_hosts: cluster: '$count' nodes: a cluster has 2 to $max_nodes nodes" >&2
    exit 2
  fi
  for tool in ip setsid unshare nsenter taskset; do command -v $tool >/dev/null || die "$tool not found (scripts/setup-tests.sh installs it)"; done
  for tool in slurmctld slurmd sinfo srun salloc sbatch munged mungekey; do command -v $tool >/dev/null || missing+=("$tool"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "test_hosts: no Slurm test cluster without ${missing[*]} (scripts/setup-tests.sh installs slurmctld, slurmd, slurm-client and munge)" >&2
    exit 77
  fi
  check_limits "$count"
  make_network "$owner" cluster
  make_node_table "$count"
  for node in "${cluster_nodes[@]}"; do make_host "$node" "${node_addr[$node]}"; done
  make_host head "$addr_head"
  write_cluster_files
  write_cluster_ssh_standin
  start_daemon head munged "" munged --foreground --force --socket="$dir/munge/munge.socket" \
    --key-file="$dir/munge/munge.key" --pid-file="$dir/munge/munged.pid" --log-file="$dir/logs/head.munged.log" \
    --seed-file="$dir/munge/munged.seed"
  for _ in $(seq 50); do [ -S "$dir/munge/munge.socket" ] && break; sleep 0.1; done
  [ -S "$dir/munge/munge.socket" ] || die "munged did not start: $(cat "$dir/logs/head.munged.out")"
  start_daemon head slurmctld "" slurmctld -D
  for node in "${cluster_nodes[@]}"; do start_slurmd "$node"; done
  wait_idle
  echo "nodes=$(IFS=,; echo "${cluster_nodes[*]}")"
  for node in "${cluster_nodes[@]}"; do echo "$node=${node_addr[$node]}"; done
  printf '%s\n' "head=$addr_head" "iface=$iface" "slurm_conf=$dir/slurm.conf" "ssh=$dir/ssh"
  for node in "${cluster_nodes[@]}"; do echo "netns_$node=$(ns_of "$node")"; done
  echo "netns_head=$ns_head"
}

cmd_exec() {
  set_names "$1"
  shift
  if [ -f "$dir/slurm.conf" ]; then
    on_host head
    exec "${on_host[@]}" "$@"
  fi
  exec ip netns exec "$ns_head" unshare --uts sh -c 'hostname "$0" && exec "$@"' "$ns_head" "$@"
}

# Waits up to five seconds until the processes PIDS have ended: gone, or zombies (those whose parent is this
# machine's first process, daemons, may wait seconds for it to reap them; they hold no namespace any more).
wait_gone() {
  local pid alive state
  for _ in $(seq 50); do
    alive=0
    for pid in "$@"; do
      state=$(sed -n 's/^[0-9]* (.*) \([A-Z]\) .*/\1/p' "/proc/$pid/stat" 2>/dev/null || true)
      [ -z "$state" ] || [ "$state" = Z ] || alive=1
    done
    [ $alive -eq 1 ] || return 0
    sleep 0.1
  done
}

# Ends the processes whose pid files match GLOB, with their process groups.
kill_pidfiles() {
  local f pid pids=()
  for f in "$dir"/$1; do
    [ -s "$f" ] || continue
    pid=$(cat "$f")
    rm -f "$f"
    [ "$pid" != "$$" ] || continue
    mapfile -t -O "${#pids[@]}" pids < <(echo "$pid"; pgrep -g "$pid" || true)
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  done
  [ ${#pids[@]} -eq 0 ] || wait_gone "${pids[@]}"
}

# Kills every process in the network namespace NS but this script, and waits for them to go.
kill_namespace() {
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null | grep -vx "$$" || true)
  # shellcheck disable=SC2086 # a list of pids
  [ -z "$pids" ] || { kill -9 $pids 2>/dev/null || true; wait_gone $pids; }
}

cmd_slurmd() {
  set_names "$1"
  local node=$2
  [ -f "$dir/slurm.conf" ] || die "no Slurm test cluster $1"
  load_nodes
  is_node "$node" && ns_exists "$(ns_of "$node")" || die "'$node' is not one of the cluster's nodes (${cluster_nodes[*]})"
  case $3 in
    stop) rm -f "$dir/pids/$node.slurmd.pid"
          kill_namespace "$(ns_of "$node")" ;;
    start) start_slurmd "$node"
           wait_idle ;;
    *) usage ;;
  esac
}

# HOST's link straight again: port-HOST back on br0, the taps and the bridge between them gone.
straighten() {
  local host=$1
  kill_pidfiles "vde-$host-*.pid"
  ip -n "$ns_net" link show "br-$host" >/dev/null 2>&1 || return 0
  ip -n "$ns_net" link set "port-$host" nomaster
  ip -n "$ns_net" link set "port-$host" master br0
  ip -n "$ns_net" link del "tap-${host}0" 2>/dev/null || true
  ip -n "$ns_net" link del "tap-${host}1" 2>/dev/null || true
  ip -n "$ns_net" link del "br-$host"
}

# HOST's link: port-HOST -- br-HOST -- tap-HOST0 == vde_switch == wirefilter (delay) == tap-HOST1 -- br0.
cmd_delay() {
  set_names "$1"
  local ms=$2 host=${3:-b}
  [[ $ms =~ ^[0-9]+$ ]] || die "delay: '$ms' is not a whole number of milliseconds"
  ns_exists "$ns_net" || die "no test hosts $1"
  [[ $host =~ ^[a-z0-9]{1,8}$ ]] && [ "$host" != head ] && ns_exists "$(ns_of "$host")" ||
    die "delay: '$host' is not one of the test hosts $1"
  straighten "$host"
  [ "$ms" -gt 0 ] || return 0
  for tool in vde_switch wirefilter; do command -v $tool >/dev/null || die "$tool not found (scripts/setup-tests.sh installs it)"; done
  # shellcheck disable=SC2064
  trap "undo_if_failed 'delay $1 $ms $host' straighten $host" EXIT
  local tap0=tap-${host}0 tap1=tap-${host}1 sock=$dir/vde-$host.sock log=$dir/vde-$host-wirefilter.log
  ip netns exec "$ns_net" ip tuntap add "$tap0" mode tap
  ip netns exec "$ns_net" ip tuntap add "$tap1" mode tap
  ip -n "$ns_net" link add "br-$host" type bridge
  ip -n "$ns_net" link set "br-$host" up
  ip -n "$ns_net" link set "port-$host" nomaster
  ip -n "$ns_net" link set "port-$host" master "br-$host"
  ip -n "$ns_net" link set "$tap0" master "br-$host" up
  ip -n "$ns_net" link set "$tap1" master br0 up
  rm -rf "$sock"
  ip netns exec "$ns_net" vde_switch --daemon --hub --tap "$tap0" --sock "$sock" \
    --pidfile "$dir/vde-$host-switch.pid" </dev/null >"$dir/vde-$host-switch.log" 2>&1
  ip netns exec "$ns_net" setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://$3" -d "$4"' \
    wirefilter "$dir/vde-$host-wirefilter.pid" "$sock" "$tap1" "$ms" </dev/null >"$log" 2>&1
  for _ in $(seq 50); do
    grep -q starting "$log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q starting "$log" || { cat "$dir"/vde-"$host"-*.log >&2; die "wirefilter did not start"; }
}

cmd_down() {
  set_names "$1"
  local ns tap
  kill_pidfiles 'watchdog.pid'
  kill_pidfiles 'vde-*.pid'
  # A cluster's daemons, and whatever else runs on its hosts, go with their namespaces: nothing of their state
  # is kept, so nothing needs them to stop in good order.
  for ns in $(all_namespaces); do kill_namespace "$ns"; done
  for ns in $(all_namespaces); do
    for tap in $(ip -n "$ns" -o link show type tun 2>/dev/null | sed -n 's/^[0-9]*: \([^:@]*\).*/\1/p'); do
      ip -n "$ns" link del "$tap" 2>/dev/null || true
    done
    ip netns del "$ns"
  done
  rm -rf "$dir"
}

usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2; exit 2; }

[ $# -ge 2 ] || usage
command=$1
shift
case $command in
  up) [ $# -le 2 ] || usage; cmd_up "$@" ;;
  cluster) [ $# -le 3 ] || usage; cmd_cluster "$@" ;;
  exec) [ $# -ge 2 ] || usage; cmd_exec "$@" ;;
  delay) [ $# -ge 2 ] && [ $# -le 3 ] || usage; cmd_delay "$@" ;;
  slurmd) [ $# -eq 3 ] || usage; cmd_slurmd "$@" ;;
  down) [ $# -eq 1 ] || usage; cmd_down "$@" ;;
  *) usage ;;
esac
