#!/bin/sh
# Builds the R package's source tarball with R CMD build from its folder in the repository
# (R CMD build turns the package's links to the library's sources, the reference tables and
# the README into copies, so the tarball stands alone), then checks that tarball with
# R CMD check --as-cran in a staging directory, as CRAN would: installed from the tarball
# alone, with its testthat suite. Fails on any ERROR or WARNING and prints every NOTE; exits
# 77 (skipped) when R or testthat is missing.
#
# usage: bindings/r/check.sh <staging directory> [path of libtavolimbra.so]
# The shared library, when given, is what the package's results are compared with bit for
# bit.
set -eu
if ! command -v R > /dev/null 2>&1; then
  echo "skipped: R is not installed (Debian: apt-get install r-base-core r-cran-testthat)"
  exit 77
fi
if ! Rscript -e 'quit(status = if (requireNamespace("testthat", quietly = TRUE)) 0 else 77)'
then
  echo "skipped: the R package testthat is not installed (Debian: r-cran-testthat)"
  exit 77
fi

here=$(cd "$(dirname "$0")" && pwd)
work=${1:?usage: check.sh <staging directory> [libtavolimbra.so]}
library=${2:-}

# The package's compilation (the library's sources) on up to 6 jobs.
if [ -z "${MAKEFLAGS:-}" ]; then
  jobs=$(nproc 2> /dev/null || echo 2)
  [ "$jobs" -le 6 ] || jobs=6
  MAKEFLAGS=-j$jobs
  export MAKEFLAGS
fi

start=$(date +%s)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
R CMD build --no-build-vignettes --no-manual "$here/tavolimbra"
tarball=$(ls tavolimbra_*.tar.gz)

# Nothing here may use the network: the incoming checks would ask CRAN, the future-timestamp
# check a time server, and the dependency check reads a package index (here an empty local
# one). The manual's PDF needs LaTeX, which the project does not install.
export _R_CHECK_CRAN_INCOMING_=false
export _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false
export _R_CHECK_SYSTEM_CLOCK_=false
mkdir -p "$work/no-repository/src/contrib"
: > "$work/no-repository/src/contrib/PACKAGES"
printf 'options(repos = c(CRAN = "file://%s/no-repository"))\n' "$work" > "$work/Rprofile"
R_PROFILE_USER="$work/Rprofile"
export R_PROFILE_USER
if [ -n "$library" ]; then
  TAVOLIMBRA_LIBRARY=$library
  export TAVOLIMBRA_LIBRARY
fi
check=0
R CMD check --as-cran --no-manual "$tarball" || check=$?
log=tavolimbra.Rcheck/00check.log
for f in tavolimbra.Rcheck/tests/testthat.Rout.fail tavolimbra.Rcheck/00install.out; do
  if [ "$check" -ne 0 ] && [ -f "$f" ]; then
    echo "==== $f"
    tail -n 60 "$f"
  fi
done
echo "==== notes"
grep -A6 'NOTE$' "$log" || echo "none"
echo "R CMD build and check took $(($(date +%s) - start)) s"
verdict=$(grep '^Status:' "$log" || echo "Status: no verdict")
echo "$verdict"
case "$verdict" in
  *ERROR* | *WARNING* | *"no verdict"*) exit 1 ;;
esac
exit "$check"
