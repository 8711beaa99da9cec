# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by the bench scripts: given mpi (mpich or openmpi), cores (two core numbers) and root (the
# repository), sets
#   launcher  the launcher starting two ranks, rank 0 bound to the first core and rank 1 to the second
#   netpipe   NetPIPE's build for that library
#   wrapper   the library's C++ compiler wrapper
#   build     the build folder of latency (BUILD_DIR or build / build-openmpi), built here when needed
# and defines env_for NAME VALUE, which prints the launcher's words that give the ranks NAME=VALUE, and
# netpipe_us FILE SIZE, which reads NetPIPE's figure at SIZE bytes from its output FILE.

case $mpi in
  mpich)
    launcher=(mpiexec.mpich -n 2 -bind-to "user:$cores")
    netpipe=NPmpich2
    wrapper=mpicxx.mpich
    build=${BUILD_DIR:-$root/build}
    env_for() { printf '%s\n' -env "$1" "$2"; }
    ;;
  openmpi)
    # --cpu-set alone leaves both ranks free on both cores; cpu-list:ordered binds one rank to each.
    launcher=(mpiexec.openmpi -n 2 --cpu-set "$cores" --bind-to cpu-list:ordered)
    if [ "$(id -u)" -eq 0 ]; then launcher+=(--allow-run-as-root); fi
    netpipe=NPopenmpi
    wrapper=mpicxx.openmpi
    build=${BUILD_DIR:-$root/build-openmpi}
    env_for() { printf '%s\n' -x "$1=$2"; }
    ;;
  *)
    echo "usage: $0 [mpich|openmpi]" >&2
    exit 2
    ;;
esac

if [ ! -x "$build/latency" ]; then
  cmake -S "$root" -B "$build" -DLATENCY_MPI="$mpi" >/dev/null
fi
cmake --build "$build" --target latency >/dev/null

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
