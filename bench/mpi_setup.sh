# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the bench scripts after bench/arguments.sh: given mpi (mpich or openmpi) and root (the repository),
# configures the build when it is not there and builds what the scripts run (latency, latency-sweep,
# latency-where, the send-delay layer, launch_command), and sets
#   build     the build folder: BUILD_DIR, or build / build-openmpi
#   netpipe   NetPIPE's build for that library
#   wrapper   the library's C++ compiler wrapper
# and defines
#   launch [NAME=VALUE...] -- PROGRAM ARGS...   runs PROGRAM as the two ranks of one job, rank 0 bound to the
#             first core of $cores (A,B) and rank 1 to the second, each rank given every NAME=VALUE: the command
#             latency-sweep's own jobs use, from its table of launcher families (bench/launch_command.cpp);
#             the job is ended, with everything it started, after launch_limit seconds (default 300)
#   launcher_words [--hosts A,B] [NAME=VALUE...]   prints the build's launcher and the words that give the ranks
#             the variables, one a line, for a latency-sweep verb's -- (mapfile -t words < <(launcher_words ...));
#             with --hosts, also its root flag and the words that put rank 0 on host A and rank 1 on host B
#   library_name   the library as people name it ("MPICH"), for tables
#   compile_helper, netpipe_us (below)
# For the test cluster (tests/cross_host/test_hosts.sh), which latency-sweep's table does not describe, it also sets
#   srun_mpi  srun's --mpi plugin for the library
# and defines tcp_env IFACE (the words that keep the ranks on TCP over IFACE, run through env), over_ssh SSH
# IFACE (the launcher's words that start ranks on other test hosts through the ssh stand-in SSH, unbound) and
# in_allocation (the launcher's words for two ranks on the nodes of a Slurm allocation).

case $mpi in
  mpich)
    netpipe=NPmpich2
    wrapper=mpicxx.mpich
    build=${BUILD_DIR:-$root/build}
    srun_mpi=--mpi=pmi2
    tcp_env() { printf '%s\n' env "UCX_TLS=tcp,self" "UCX_NET_DEVICES=$1"; }
    over_ssh() { printf '%s\n' -launcher ssh -launcher-exec "$1" -iface "$2" -bind-to none; }
    in_allocation() { printf '%s\n' mpiexec.mpich -n 2; }
    library_name() { echo MPICH; }
    ;;
  openmpi)
    netpipe=NPopenmpi
    wrapper=mpicxx.openmpi
    build=${BUILD_DIR:-$root/build-openmpi}
    srun_mpi=--mpi=pmix
    tcp_env() { printf '%s\n' env OMPI_MCA_pml=ob1 "OMPI_MCA_btl=tcp,self" "OMPI_MCA_btl_tcp_if_include=$1"; }
    over_ssh() { printf '%s\n' --mca plm_rsh_agent "$1" --bind-to none; }
    in_allocation() { printf '%s\n' mpiexec.openmpi --allow-run-as-root --bind-to none -n 2; }
    library_name() { echo "Open MPI"; }
    ;;
  *)
    echo "mpi_setup.sh: mpi is '$mpi', not mpich or openmpi" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DLATENCY_MPI="$mpi" >/dev/null
elif ! grep -q "^LATENCY_MPI:STRING=$mpi\$" "$build/CMakeCache.txt"; then
  echo "$(basename "$0"): $build is not a build for $mpi (set BUILD_DIR, or name the library)" >&2
  exit 2
fi
cmake --build "$build" -j6 --target latency latency-sweep latency-where latency-sizes send_delay launch_command >/dev/null

launch() { # [NAME=VALUE...] -- PROGRAM ARGS...
  local words
  mapfile -d '' -t words < <("$build/bench/launch_command" "$cores" "$@")
  [ ${#words[@]} -gt 0 ] || return 2
  timeout -k 5 "${launch_limit:-300}" "${words[@]}"
}

launcher_words() { # [NAME=VALUE...]
  local words
  mapfile -d '' -t words < <("$build/bench/launch_command" "$@")
  [ ${#words[@]} -gt 0 ] || return 2
  printf '%s\n' "${words[@]}"
}

# Compiles a bench helper with the wrapper as latency is built: the C interface only, no unused library.
compile_helper() { # source output [extra flags...]
  "$wrapper" -std=c++20 -O2 -Wall -Wextra -DOMPI_SKIP_MPICXX -DMPICH_SKIP_MPICXX -Wl,--as-needed \
    -o "$2" "$1" "${@:3}"
}

# NetPIPE's output file has the columns bytes, Mbps (2^20 bits per second) and seconds; the seconds are half the
# round trip but printed to 10 ns only, so the one-way microseconds are taken from the Mbps column. Fails when the
# file holds no line of that size.
netpipe_us() { # file size
  awk -v want="$2" '$1 == want { printf "%.4f\n", $1 * 8 / ($2 * 1048576) * 1e6; found = 1 }
                    END { if (!found) exit 1 }' "$1"
}
