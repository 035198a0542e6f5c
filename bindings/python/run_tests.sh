#!/bin/sh
# Runs the Python module's pytest suite with the compiled extension given (built by CMake:
# <build>/bindings/python/tavolimbra/_core*.so) and the package's Python files of this
# folder, in Debian's Python (numpy and pytest are Debian packages), writing nothing into
# the source tree. Exits 77 (skipped) when the interpreter, numpy or pytest is missing.
#
# usage: bindings/python/run_tests.sh <path of _core*.so> [pytest arguments]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
extension=${1:?usage: run_tests.sh <path of the extension _core*.so> [pytest arguments]}
shift
python=${TAVOLIMBRA_PYTHON:-/usr/bin/python3}
if ! [ -x "$python" ]; then
  echo "skipped: $python is not installed (Debian: apt-get install python3-numpy python3-pytest)"
  exit 77
fi
if ! "$python" -c 'import numpy, pytest' > /dev/null 2>&1; then
  echo "skipped: $python lacks numpy or pytest (Debian: python3-numpy python3-pytest)"
  exit 77
fi
TAVOLIMBRA_EXTENSION=$extension PYTHONDONTWRITEBYTECODE=1 \
  exec "$python" -m pytest -p no:cacheprovider -q "$here/tests" "$@"
