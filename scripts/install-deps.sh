#!/usr/bin/env bash
# Installs the Debian packages the project needs that a new machine lacks. Safe to re-run.
set -euo pipefail
packages=(cmake g++ make clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          python3-mpmath python3-numpy python3-pytest nlohmann-json3-dev libcli11-dev
          pkg-config r-base-core r-cran-testthat r-cran-callr libboost-math-dev libxsimd-dev
          pybind11-dev devscripts
          python3-pybind11 python3-setuptools python3-pip python3-wheel python3-venv
          python3-dask python3-distributed python3-matplotlib python3-munkres
          libsleef-dev libhwy-dev python3-torch clang-format)
# --check-no-scipy: resolve the whole list as on a new machine (an empty package database)
# and fail if python3-scipy would come with it. The project never has scipy on its machines.
if [ "${1:-}" = --check-no-scipy ]; then
  empty=$(mktemp)
  trap 'rm -f "$empty"' EXIT
  simulate() {
    apt-get -s -o Dir::State::Status="$empty" install --no-install-recommends "${packages[@]}"
  }
  # Package lists that are missing or old cannot resolve the plan: fetch them once.
  plan=$(simulate 2>/dev/null) || { apt-get update -qq && plan=$(simulate); }
  if grep -q '^Inst python3-scipy ' <<<"$plan"; then
    echo "the set-up's package list brings python3-scipy in" >&2
    exit 1
  fi
  echo "set-up package list: $(grep -c '^Inst' <<<"$plan") packages on a new machine, no python3-scipy"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# python3-fonttools (under matplotlib) is satisfied by python3-munkres as well as by
# python3-scipy; the project never has scipy on its machines, so a copy left by an earlier
# install goes.
if dpkg-query -W -f='${Status}' python3-scipy 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq python3-scipy
fi
