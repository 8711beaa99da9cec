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
#   test_hosts.sh exec NAME COMMAND...
#       Runs COMMAND on the head, environment kept: this is where the launcher is started. The head's address
#       is on the hosts' link only, so a launcher needs telling to listen there (Hydra: -iface eth0).
#   test_hosts.sh delay NAME MS
#       From now on host b's link holds every frame for MS milliseconds in each direction (vde_switch and
#       wirefilter between two taps), so a round trip between a and b takes 2*MS longer and the one-way
#       latency the benchmark reports rises by MS. `delay NAME 0` makes the link straight again.
#   test_hosts.sh down NAME
#       Removes every process, namespace, link, tap and file of the test hosts NAME (its files are in
#       /tmp/latency-test-hosts.NAME); quiet when already gone.
set -euo pipefail

readonly subnet=10.99.0
readonly addr_a=$subnet.1 addr_b=$subnet.2 addr_head=$subnet.10
readonly mask=24 iface=eth0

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
  ns_net=latency-$1-net ns_a=latency-$1-a ns_b=latency-$1-b ns_head=latency-$1-head
  dir=/tmp/latency-test-hosts.$1
}

write_ssh_standin() {
  cat >"$dir/ssh" <<EOF
#!/bin/sh
# ssh for the test hosts $1: skips ssh's options, then runs the command, as the remote shell would, in the
# host's network namespace under the host's own name. The environment is kept.
while [ \$# -gt 0 ]; do
  case "\$1" in
    -[bcDEeFIiJLlmOopQRSWw]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
[ \$# -ge 2 ] || { echo "ssh (test hosts $1): usage: ssh HOST COMMAND..." >&2; exit 255; }
case "\$1" in
  $addr_a|a|$ns_a) ns=$ns_a ;;
  $addr_b|b|$ns_b) ns=$ns_b ;;
  *) echo "ssh (test hosts $1): \$1: not one of the test hosts" >&2; exit 255 ;;
esac
shift
exec ip netns exec "\$ns" unshare --uts sh -c 'hostname "\$0" && exec sh -c "\$1"' "\$ns" "\$*"
EOF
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

cmd_up() {
  local name=$1 owner=${2:-}
  set_names "$name"
  for tool in ip setsid unshare; do command -v $tool >/dev/null || die "$tool not found (scripts/setup.sh installs it)"; done
  if [ -e "$dir" ] || ns_exists "$ns_net"; then die "test hosts $name exist already"; fi
  local err
  if ! err=$(ip netns add "$ns_net" 2>&1); then
    echo "test_hosts: cannot make network namespaces here (they need root): $err" >&2
    exit 77
  fi
  mkdir -p "$dir"
  # shellcheck disable=SC2064 # expanded now: a name is letters and digits only
  trap "undo_if_failed 'up $name' cmd_down $name" EXIT
  [ -z "$owner" ] || start_watchdog "$owner"

  ip -n "$ns_net" link set lo up
  ip -n "$ns_net" link add br0 type bridge
  ip -n "$ns_net" link set br0 up
  local host ns addr
  for host in a b head; do
    ns=ns_$host addr=addr_$host
    ip netns add "${!ns}"
    ip -n "$ns_net" link add "port-$host" type veth peer name "$iface" netns "${!ns}"
    ip -n "$ns_net" link set "port-$host" master br0 up
    ip -n "${!ns}" link set lo up
    ip -n "${!ns}" addr add "${!addr}/$mask" dev "$iface"
    ip -n "${!ns}" link set "$iface" up
  done
  write_ssh_standin "$name"
  printf '%s\n' "host_a=$addr_a" "host_b=$addr_b" "head=$addr_head" "iface=$iface" "ssh=$dir/ssh" \
    "netns_a=$ns_a" "netns_b=$ns_b" "netns_head=$ns_head"
}

cmd_exec() {
  set_names "$1"
  shift
  exec ip netns exec "$ns_head" unshare --uts sh -c 'hostname "$0" && exec "$@"' "$ns_head" "$@"
}

# Waits up to five seconds until the processes PIDS are gone, reaped included.
wait_gone() {
  local pid alive
  for _ in $(seq 50); do
    alive=0
    for pid in "$@"; do [ ! -e "/proc/$pid" ] || alive=1; done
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

straighten() {
  kill_pidfiles 'vde_*.pid'
  ip -n "$ns_net" link show br-b >/dev/null 2>&1 || return 0
  ip -n "$ns_net" link set port-b nomaster
  ip -n "$ns_net" link set port-b master br0
  ip -n "$ns_net" link del tap-b0 2>/dev/null || true
  ip -n "$ns_net" link del tap-b1 2>/dev/null || true
  ip -n "$ns_net" link del br-b
}

# Host b's link: port-b -- br-b -- tap-b0 == vde_switch == wirefilter (delay) == tap-b1 -- br0.
cmd_delay() {
  set_names "$1"
  local ms=$2
  [[ $ms =~ ^[0-9]+$ ]] || die "delay: '$ms' is not a whole number of milliseconds"
  ns_exists "$ns_net" || die "no test hosts $1"
  straighten
  [ "$ms" -gt 0 ] || return 0
  for tool in vde_switch wirefilter; do command -v $tool >/dev/null || die "$tool not found (scripts/setup.sh installs it)"; done
  # shellcheck disable=SC2064
  trap "undo_if_failed 'delay $1 $ms' straighten" EXIT
  ip netns exec "$ns_net" ip tuntap add tap-b0 mode tap
  ip netns exec "$ns_net" ip tuntap add tap-b1 mode tap
  ip -n "$ns_net" link add br-b type bridge
  ip -n "$ns_net" link set br-b up
  ip -n "$ns_net" link set port-b nomaster
  ip -n "$ns_net" link set port-b master br-b
  ip -n "$ns_net" link set tap-b0 master br-b up
  ip -n "$ns_net" link set tap-b1 master br0 up
  local sock=$dir/vde.sock
  rm -rf "$sock"
  ip netns exec "$ns_net" vde_switch --daemon --hub --tap tap-b0 --sock "$sock" --pidfile "$dir/vde_switch.pid" \
    </dev/null >"$dir/vde_switch.log" 2>&1
  ip netns exec "$ns_net" setsid -f sh -c 'echo $$ >"$1"; sleep infinity | wirefilter -v "$2:tap://tap-b1" -d "$3"' \
    wirefilter "$dir/vde_wirefilter.pid" "$sock" "$ms" </dev/null >"$dir/vde_wirefilter.log" 2>&1
  for _ in $(seq 50); do
    grep -q starting "$dir/vde_wirefilter.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q starting "$dir/vde_wirefilter.log" || { cat "$dir"/vde_*.log >&2; die "wirefilter did not start"; }
}

cmd_down() {
  set_names "$1"
  local ns pids
  kill_pidfiles 'watchdog.pid'
  kill_pidfiles 'vde_*.pid'
  for ns in "$ns_head" "$ns_a" "$ns_b" "$ns_net"; do
    ns_exists "$ns" || continue
    pids=$(ip netns pids "$ns" 2>/dev/null | grep -vx "$$" || true)
    [ -z "$pids" ] || { kill -9 $pids 2>/dev/null || true; wait_gone $pids; }
  done
  for ns in "$ns_head" "$ns_a" "$ns_b" "$ns_net"; do
    ns_exists "$ns" || continue
    ip -n "$ns" link del tap-b0 2>/dev/null || true
    ip -n "$ns" link del tap-b1 2>/dev/null || true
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
  exec) [ $# -ge 2 ] || usage; cmd_exec "$@" ;;
  delay) [ $# -eq 2 ] || usage; cmd_delay "$@" ;;
  down) [ $# -eq 1 ] || usage; cmd_down "$@" ;;
  *) usage ;;
esac
