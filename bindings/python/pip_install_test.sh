#!/bin/sh
# What a user does: a fresh virtual environment that sees Debian's numpy, pytest, setuptools
# and pybind11, `pip install --no-build-isolation` of the package (no package index is
# needed), `import tavolimbra` from another directory, then the test suite against the
# installed package, from a copy outside the repository. The package is installed from a copy
# of the parts of the repository it needs, so nothing is written into the source tree.
# Exits 77 (skipped) when Debian's Python lacks venv, pip, setuptools or pybind11.
#
# With the CMake-built extension given as well, a digest of results from both builds must
# agree to the bit.
#
# usage: bindings/python/pip_install_test.sh <scratch directory> [<build-tree _core*.so>]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=${1:?usage: pip_install_test.sh <scratch directory>}
python=${TAVOLIMBRA_PYTHON:-/usr/bin/python3}
if ! "$python" -c 'import venv, ensurepip, setuptools, pybind11, numpy, pytest' > /dev/null 2>&1; then
  echo "skipped: $python lacks venv, pip, setuptools, pybind11, numpy or pytest"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/repo/bindings" "$work/elsewhere"
cp -R "$repo/src" "$repo/include" "$repo/README.md" "$work/repo/"
cp -R "$repo/bindings/reference" "$work/repo/bindings/"
mkdir "$work/repo/bindings/python"
for f in pyproject.toml setup.py README.md src tavolimbra tests; do
  cp -R "$here/$f" "$work/repo/bindings/python/"
done
"$python" -m venv --system-site-packages "$work/env"
cd "$work/elsewhere"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 6 ] || jobs=6
TAVOLIMBRA_BUILD_JOBS=${TAVOLIMBRA_BUILD_JOBS:-$jobs} "$work/env/bin/python" -m pip install \
  --no-build-isolation --no-index --quiet "$work/repo/bindings/python"
"$work/env/bin/python" -c 'import tavolimbra as tv; assert "env" in tv.library_path(), tv.library_path(); print("imported", tv.library_path())'
if [ $# -ge 2 ]; then
  installed=$("$work/env/bin/python" "$here/tests/bits_digest.py" | cut -d' ' -f1)
  built=$(PYTHONPATH=$(dirname "$(dirname "$2")") "$work/env/bin/python" "$here/tests/bits_digest.py")
  echo "pip build:   $installed"
  echo "CMake build: $built"
  [ "$installed" = "$(echo "$built" | cut -d' ' -f1)" ] || { echo "the two builds differ"; exit 1; }
fi
# The copy has no build tree, so the suite's conftest takes the installed package.
env -u TAVOLIMBRA_EXTENSION PYTHONDONTWRITEBYTECODE=1 "$work/env/bin/python" -m pytest \
  -p no:cacheprovider -q "$work/repo/bindings/python/tests" -m "not slow"
