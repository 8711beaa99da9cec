#!/bin/bash
# The host matrix of a Slurm job: latency-sweep matrix between every two nodes of the job, one rank on each,
# each pair started by srun inside this one allocation. Submit it from the folder where the files should land
# (or name that folder with sbatch --chdir), with as many nodes as the matrix should have:
#
#   sbatch --nodes=16 examples/slurm/matrix.sbatch
#   SRUN_OPTIONS="--mpi=pmix" MATRIX_OPTIONS="--sizes 1K --repeats 5" sbatch --nodes=16 examples/slurm/matrix.sbatch
#
# In that folder, for job J:
#   matrix-J.out    the job's output: the matrix of medians and the report of the slow pairs
#   matrix-J.hosts  the job's nodes, one a line, in Slurm's order
#   matrix-J.csv    every run: a, b, size_bytes, loop, run, latency_us
#   matrix-J.json   the same, with the options, the launcher, the pairs that could not be run and the medians
#   matrix-J.svg    the heatmap
# The job's exit status is latency-sweep's: 0 when every pair was measured, 1 when some could not be (a node
# lost: the message names the pairs; every measured run is in the files), 3 when gnuplot could not draw.
# Resubmitting with MATRIX_RESUME=matrix-J.csv and the same nodes measures only the runs that file lacks and
# writes the whole matrix under the new job's number.
#
# Settings, taken from the environment at submission (sbatch passes it on); lists are split at blanks:
#   LATENCY_SWEEP   the latency-sweep to run (default: the one on PATH). latency and latency-where are taken
#                   from beside it, and must be at that same path on every node: install to a shared prefix.
#   SRUN_OPTIONS    srun's words for each pair: the PMI the MPI library needs (--mpi=pmix for Open MPI,
#                   --mpi=pmi2 for MPICH), binding (default: --cpu-bind=cores)
#   MATRIX_OPTIONS  more options of latency-sweep matrix (--sizes, --repeats, --window-ms, --threshold,
#                   --timeout: a job that takes longer is stopped and counts as failed, default 120 s;
#                   --concurrent all: every node in a pair each round, N - 1 rounds a pass in place of
#                   N(N - 1)/2 steps, the pairs loading the network together)
#   MATRIX_RESUME   the CSV of an earlier matrix of these nodes to complete
#
#SBATCH --job-name=latency-matrix
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=1
#SBATCH --time=02:00:00
#SBATCH --output=matrix-%j.out
# A lost node must not end the job: the matrix reports the pairs it could not run and keeps the others.
#SBATCH --no-kill
set -euo pipefail

sweep=${LATENCY_SWEEP:-latency-sweep}
read -ra srun_options <<<"${SRUN_OPTIONS:---cpu-bind=cores}"
read -ra matrix_options <<<"${MATRIX_OPTIONS:-}"
case " ${matrix_options[*]} " in
  *" --timeout "* | *" --timeout="*) ;;
  *) matrix_options+=(--timeout 120) ;;
esac

name=matrix-${SLURM_JOB_ID:?this script runs as a Slurm job: submit it with sbatch}
scontrol show hostnames "$SLURM_JOB_NODELIST" >"$name.hosts"
files=(--csv "$name.csv" --json "$name.json" -o "$name.svg")
[ -z "${MATRIX_RESUME:-}" ] || files+=(--resume "$MATRIX_RESUME")

echo "latency-matrix: job $SLURM_JOB_ID, $(wc -l <"$name.hosts") nodes ($SLURM_JOB_NODELIST), $(date -u +%FT%TZ)"
# --immediate: a pair's job step waits at most this long for its nodes to be free (the step of the pair before
# may still be ending), then counts as not run.
status=0
"$sweep" matrix --hostfile "$name.hosts" "${matrix_options[@]}" "${files[@]}" \
  -- srun --immediate=60 "${srun_options[@]}" || status=$?
echo "latency-matrix: done, exit status $status; files: $name.csv $name.json $name.svg"
exit "$status"
