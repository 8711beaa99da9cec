#!/usr/bin/env bash
# Installs, through apt-get, what the tools need to be built and to run (the build, MPICH, latency-sweep's
# libraries, gnuplot for its pictures) and this machine lacks, with the packages named as arguments
# (scripts/setup-tests.sh names those of the test suite and bench/). Idempotent: when everything is present it only
# asks dpkg and returns.
set -euo pipefail

packages=(
  cmake g++ make                      # the build
  mpich libmpich-dev                  # the default MPI library and its launcher
  libcli11-dev nlohmann-json3-dev libfmt-dev   # latency-sweep: options, JSON, formatting
  gnuplot-nox                         # latency-sweep plots
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
