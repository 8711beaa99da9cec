# shellcheck shell=bash disable=SC2034
# Sourced first by every bench script, with the script's own arguments: the one way they all take them,
#
#   bench/SCRIPT.sh [mpich|openmpi] [-- WORDS...]
#
# The library (default mpich) picks the build: BUILD_DIR, or build/ for MPICH and build-openmpi/ for Open MPI
# (bench/mpi_setup.sh configures and builds it when needed). Every other setting is an environment variable that
# the script's header names. WORDS go to the latency-sweep verb the script runs; a script that runs none calls
# no_extra_words, which refuses them. A script that sets several_libraries=1 before sourcing takes more than one
# library (`mpis`). Sets root, mpi, mpis and extra; any other argument prints the script's
# header and exits with status 2.

usage() {
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
mpis=()
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    mpich | openmpi) mpis+=("$1"); shift ;;
    --) shift; extra=("$@"); break ;;
    *) usage ;;
  esac
done
if [ ${#mpis[@]} -gt 1 ] && [ "${several_libraries:-0}" != 1 ]; then usage; fi
[ ${#mpis[@]} -gt 0 ] || mpis=(mpich)
mpi=${mpis[0]}
set --

no_extra_words() { [ ${#extra[@]} -eq 0 ] || usage; }

# The last N cores this shell may run on, as a list "a,b,c" (a script's default CORES).
last_usable_cores() {
  taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) { for (c = $1; c <= $2; c++) print c } else print $1 }' | tail -n "$1" | paste -sd,
}
