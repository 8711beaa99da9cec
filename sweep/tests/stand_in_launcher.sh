#!/bin/sh
# A stand-in for the MPI launcher: latency-sweep appends "LATENCY LOOP SIZE SKIP" to the words it is given, so
# this script sees "MODE [ARGUMENT] LATENCY LOOP SIZE SKIP" and answers as MODE says.
#   ok              the result line for SIZE (latency 1 + SIZE/1000 us)
#   ok-env          the same, plus $STAND_IN_EXTRA_US from the environment (0 when unset)
#   fail            a message on standard error, exit status 3
#   fail-bytes      the same with a byte that is not UTF-8 in the message ("caf\351")
#   step-failed     srun's message for a step that could not start on a node, and its exit status, 233
#   silent          nothing at all, exit status 0
#   malformed       a line that is not a result line
#   other-size      a result line for 999 bytes
#   misuse          the benchmark's usage text on standard error
#   many-ranks      the benchmark's refusal of other than two ranks on standard error, as with no -n 2
#   fail-at N       ok below SIZE N, fail from N on
#   hang-at N       ok below SIZE N, then sleeps (for the interrupt test); its pid goes to $STAND_IN_PIDFILE
#   hang-at-call N  ok for the first N-1 calls (counted in $STAND_IN_PIDFILE.calls), then sleeps like hang-at
#   line-then-hang  the result line, then sleeps as MPICH 4.0.2 over UCX's TCP can in MPI_Finalize; stopped,
#                   it tells on standard output how its ranks ended, as Hydra does
#   fork-away       starts a child in a session (and group) of its own, as Hydra starts its proxy, writes the
#                   child's pid to $STAND_IN_PIDFILE, then answers as ok
#   fork-away-hang  the same child, then sleeps without a result line
#   rank-killed     a rank killed by SIGKILL, told on standard output as Hydra tells it, exit status 9
#   flood           writes lines to standard output without end
#   zero, nan, negative, infinite
#                   a result line whose figure is 0.000000, nan, -1.500000 or inf
#   loud-fail       100000 numbered lines (about 3 MB) on standard error, exit status 3
# With STAND_IN_VERSION=hang, --version starts a child (its pid to $STAND_IN_PIDFILE) and waits for it for good.
#   slow-call N     ok, but call number N (counted in $STAND_IN_PIDFILE.calls) answers three times as slow: one
#                   pair of an ab straddles a flip
#   flip            ok, but every other call (counted in $STAND_IN_PIDFILE.calls) answers three times as slow: runs
#                   that fall into two levels
#   sizes-step AT JUMP
#                   latency-sizes' protocol: a run "LOOP SIZE SKIP" a line on standard input, its result line back
#                   (latency 1 + SIZE/1000 us, JUMP us more from SIZE AT on), the level 0.4 us higher for every other
#                   stretch of 7 lines, as a machine that flips moves every size alike
# Started with latency-mpi-version as the program (the MPI library probe, once per sweep), it names a library,
# "stand-in MPI 1.0", whatever MODE is.
if [ "$1" = "--version" ]; then
    if [ "$STAND_IN_VERSION" = hang ]; then
        sleep 600 &
        echo $! > "$STAND_IN_PIDFILE"
        wait
    fi
    echo "stand-in launcher 1.0"
    exit 0
fi
mode=$1
shift
case $mode in fail-at|hang-at|hang-at-call|slow-call) limit=$1; shift ;; sizes-step) at=$1 jump=$2; shift 2 ;; esac
case $1 in */latency-mpi-version|latency-mpi-version) printf 'stand-in MPI 1.0\nMPI standard 3.1\n'; exit 0 ;; esac
size=$3

ok() { printf '%s\t%s\t\n' "$size" "$(awk -v s="$size" 'BEGIN { printf "%f", 1 + s / 1000 }')"; exit 0; }

case $mode in
ok) ok ;;
sizes-step)
    # In whole nanoseconds, so that each line is answered by the shell at once.
    jump_ns=$(awk -v j="$jump" 'BEGIN { printf "%d", j * 1000 }')
    line=0
    while read -r loop size skip; do
        line=$((line + 1))
        ns=$((1000 + size + (size >= at ? jump_ns : 0) + (line / 7 % 2) * 400))
        printf '%s\t%d.%06d\t\n' "$size" $((ns / 1000)) $((ns % 1000 * 1000))
    done
    exit 0 ;;
ok-env) printf '%s\t%s\t\n' "$size" "$(awk -v s="$size" -v e="${STAND_IN_EXTRA_US:-0}" \
    'BEGIN { printf "%f", 1 + s / 1000 + e }')"; exit 0 ;;
flip)
    calls=$(( $(cat "$STAND_IN_PIDFILE.calls" 2>/dev/null || echo 0) + 1 ))
    echo "$calls" > "$STAND_IN_PIDFILE.calls"
    factor=$(( calls % 2 == 0 ? 3 : 1 ))
    printf '%s\t%s\t\n' "$size" "$(awk -v s="$size" -v f="$factor" 'BEGIN { printf "%f", f * (1 + s / 1000) }')"
    exit 0 ;;
slow-call)
    calls=$(( $(cat "$STAND_IN_PIDFILE.calls" 2>/dev/null || echo 0) + 1 ))
    echo "$calls" > "$STAND_IN_PIDFILE.calls"
    factor=$(( calls == limit ? 3 : 1 ))
    printf '%s\t%s\t\n' "$size" "$(awk -v s="$size" -v f="$factor" 'BEGIN { printf "%f", f * (1 + s / 1000) }')"
    exit 0 ;;
fail) echo "stand-in: the link is down" >&2; exit 3 ;;
fail-bytes) printf 'stand-in: caf\351 is down\n' >&2; exit 3 ;;
step-failed) echo "srun: error: Task launch for StepId=8.4 failed on node node4: Communication connection failure" >&2
    exit 233 ;;
silent) exit 0 ;;
malformed) echo "this is not a result line"; exit 0 ;;
other-size) printf '999\t1.000000\t\n'; exit 0 ;;
misuse) echo "Usage: latency loop msg_size [skip]" >&2; exit 0 ;;
many-ranks) printf '\nUsage: only two processors allowed in this test\n' >&2; exit 0 ;;
fail-at) [ "$size" -lt "$limit" ] && ok; echo "stand-in: failing at $size" >&2; exit 3 ;;
line-then-hang)
    printf '%s\t%s\t\n' "$size" "1.500000"
    echo $$ > "$STAND_IN_PIDFILE"
    trap 'echo "YOUR APPLICATION TERMINATED WITH THE EXIT STRING: Terminated (signal 15)"; exit 15' TERM
    sleep 60 &
    wait ;;
fork-away|fork-away-hang)
    setsid sleep 600 < /dev/null > /dev/null 2>&1 &
    echo $! > "$STAND_IN_PIDFILE"
    [ "$mode" = fork-away ] && ok
    exec sleep 60 ;;
zero) printf '%s\t0.000000\t\n' "$size"; exit 0 ;;
nan) printf '%s\tnan\t\n' "$size"; exit 0 ;;
negative) printf '%s\t-1.500000\t\n' "$size"; exit 0 ;;
infinite) printf '%s\tinf\t\n' "$size"; exit 0 ;;
flood) exec yes "stand-in: flooding" ;;
loud-fail) awk 'BEGIN { for (i = 0; i < 100000; i++) print "stand-in: line " i " of a loud failure" }' >&2; exit 3 ;;
rank-killed)
    sleep 60 &
    kill -9 $!
    wait $! 2>/dev/null
    echo "YOUR APPLICATION TERMINATED WITH THE EXIT STRING: Killed (signal 9)"
    exit 9 ;;
hang-at|hang-at-call)
    if [ "$mode" = hang-at-call ]; then
        calls=$(( $(cat "$STAND_IN_PIDFILE.calls" 2>/dev/null || echo 0) + 1 ))
        echo "$calls" > "$STAND_IN_PIDFILE.calls"
        [ "$calls" -lt "$limit" ] && ok
    else
        [ "$size" -lt "$limit" ] && ok
    fi
    echo $$ > "$STAND_IN_PIDFILE"
    exec sleep 60 ;;
esac
echo "stand-in: unknown mode $mode" >&2
exit 99
