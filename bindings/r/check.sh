#!/bin/sh
# Builds the R package in a staging directory (never in the source tree): copies the
# package, brings in the library's sources, the reference tables and the README, then runs
# R CMD build and R CMD check (which runs the testthat suite). Fails on any ERROR or
# WARNING of the check; exits 77 (skipped) when R or testthat is missing.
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
repo=$(cd "$here/../.." && pwd)
work=${1:?usage: check.sh <staging directory> [libtavolimbra.so]}
library=${2:-}

start=$(date +%s)
rm -rf "$work"
mkdir -p "$work"
cp -R "$here/tavolimbra" "$work/tavolimbra"
pkg="$work/tavolimbra"
# Start from the committed files only, even after an in-place install.
rm -rf "$pkg/src/lib" "$pkg/src/Makevars"
find "$pkg" \( -name '*.o' -o -name '*.so' \) -exec rm -f {} +
(cd "$pkg" && TAVOLIMBRA_SOURCE_DIR="$repo" TAVOLIMBRA_BUNDLE_ONLY=1 sh ./configure)
mkdir -p "$pkg/tests/testthat/reference"
cp "$repo"/bindings/reference/*.csv "$pkg/tests/testthat/reference/"
cp "$repo/README.md" "$pkg/tests/testthat/README.md"

cd "$work"
R CMD build --no-build-vignettes --no-manual tavolimbra
# Nothing here needs the network: the future-timestamp check would ask a time server, and the
# dependency check reads a package index, here an empty local one.
export _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false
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
R CMD check --no-manual --no-build-vignettes tavolimbra_*.tar.gz || check=$?
log=tavolimbra.Rcheck/00check.log
for f in tavolimbra.Rcheck/tests/testthat.Rout.fail tavolimbra.Rcheck/00install.out; do
  if [ "$check" -ne 0 ] && [ -f "$f" ]; then
    echo "==== $f"
    tail -n 60 "$f"
  fi
done
echo "R CMD build and check took $(($(date +%s) - start)) s"
verdict=$(grep '^Status:' "$log" || echo "Status: no verdict")
echo "$verdict"
case "$verdict" in
  *ERROR* | *WARNING* | *"no verdict"*) exit 1 ;;
esac
exit "$check"
