#!/usr/bin/env bash
# The figures of docs/figures.md#one-job-for-a-whole-matrix-or-sweep: the one-job engine (--engine job) against one
# launch per run (--engine runs), in the same run of this script, in parts (PARTS, default "matrix agreement run at-once"):
#
#   matrix     the core matrix with its defaults (every core this process may run on, 15 runs a pair) once on each
#              engine, and once on the one job with every core in a pair each round (--concurrent all): wall time,
#              timed round trips a pair, the ratio of the wall times
#   agreement  each core pair's figure from the one job against `latency` alone on the same two cores (the other
#              engine: one job of two ranks a run), matrices of CORES cores (default the first 6), one window a
#              pair of AGREE_LOOP round trips (default 20000), the engines in turn ROUNDS_AGREE times (default 15):
#              per pair the median of its rounds' ratios, over all rounds and over the rounds whose two windows
#              met the same level (both below SPLIT_US, default 0.35 us, or both above), then the median over the
#              pairs; this says whether the ranks that wait beside a pair disturb it
#   at-once    the core matrix of every core on the one job with 1 pair a round and with each count of AT_ONCE
#              (default "2 3 all"), in turn ROUNDS_AT_ONCE times (default 2): wall time, and each count's pairs
#              against one at a time, as the median over the pairs of the ratio of their figures (the lower level
#              each pair is judged on, from --summary) and of their medians, both engines' windows pooled a pair
#   run-wall   the default sweep (0 to 4 MiB, 5 runs a size) on each engine, ROUNDS_WALL rounds (default 1), the
#              engines in alternating order: the median wall time of each and their ratio
#   run-medians  sweeps of RUN_SIZES (default 8,64K) alternating engines ROUNDS_RUN times (default 5), the order
#              alternating too: each round's medians, then per size the median of the sweeps' medians on each, their
#              ratio, the median of the rounds' ratios, and in how many rounds the two met the same level (within
#              1.5 times of each other)
#   run        both of the above
#   levels     one job of latency-sizes that stays up against fresh launches of `latency`, run by run, on the
#              cores PAIR (default 8,9), ROUNDS_LEVELS rounds (default 20) of each size of LEVEL_SIZES (bytes,
#              default "8 65536 1048576"), the two in alternating order, each run at the sweep's loop and warm-up
#              for that size (LOOP_<size>, SKIP_<size> override them, FRESH_SKIP_<size> the fresh runs' warm-up
#              alone); while the fresh run measures, the job's
#              ranks are stopped (SIGSTOP), so that its waiting rank cannot disturb it. Every pair is a line
#              (round, size, job us, fresh us, their ratio); then per size the median of each, the median of the
#              pairs' ratios, and in how many pairs the two met the same level (within 1.5 times of each other).
#              HOG=1 adds a spinning competitor on each of the two cores.
#   gaps       on the same job and cores: how often the level changes from one run to the next, in blocks of about
#              GAP_BLOCK_S seconds (default 10) of runs of the job back to back, runs of the job with a fresh
#              launch's pause between them, and fresh launches, GAP_BLOCKS times (default 2) in turn, at the first
#              size of LEVEL_SIZES
#              Extra words after the library (`-- NAME=VALUE ...`) go to latency-sizes' environment in levels and
#              gaps (a variant to test).
#
#   bench/one_job_engine.sh [mpich|openmpi] [-- NAME=VALUE...]      (default mpich)
#
# Each part is a script of its own, which this one runs in the order above: bench/one_job_matrix.sh,
# one_job_agreement.sh, one_job_at_once.sh, one_job_run_wall.sh, one_job_run_medians.sh and one_job_levels.sh
# (levels and gaps), their shared settings and helpers in bench/one_job_common.sh. Each part prints `uptime` first
# and last: other jobs on the machine move these figures. Environment: PARTS (default
# "matrix agreement run at-once"), CORES, ROUNDS, ROUNDS_WALL, ROUNDS_RUN, RUN_SIZES, ROUNDS_AGREE, AGREE_LOOP,
# SPLIT_US, AT_ONCE, ROUNDS_AT_ONCE, PAIR, ROUNDS_LEVELS, LEVEL_SIZES, HOG, GAP_BLOCK_S, GAP_BLOCKS, KEEP=1 leaves
# the files in /tmp/one-job-engine.PID, BUILD_DIR as in bench/arguments.sh.
set -euo pipefail
# shellcheck source=bench/arguments.sh
. "$(dirname "$0")/arguments.sh"
for word in "${extra[@]}"; do
  [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || { echo "one_job_engine: '$word' is not NAME=VALUE" >&2; exit 2; }
done
# The parts read PARTS too: one_job_levels.sh runs levels, gaps or both as it names them.
export PARTS=${PARTS:-matrix agreement run at-once}

# A part named, or `run` for both of the run parts.
part() { [[ " $PARTS " == *" $1 "* ]] || { [[ $1 == run-* ]] && [[ " $PARTS " == *" run "* ]]; }; }
run_part() { "$root/bench/$1" "$mpi" -- "${extra[@]}"; }

if part matrix; then run_part one_job_matrix.sh; fi
if part agreement; then run_part one_job_agreement.sh; fi
if part at-once; then run_part one_job_at_once.sh; fi
if part run-wall; then run_part one_job_run_wall.sh; fi
if part run-medians; then run_part one_job_run_medians.sh; fi
if part levels || part gaps; then run_part one_job_levels.sh; fi
