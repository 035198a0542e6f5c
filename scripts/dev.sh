#!/usr/bin/env bash
# The project's entry points.
#   scripts/dev.sh example    build, then run the command-line tool on its built-in example
#   scripts/dev.sh test       build, then run every test
#   scripts/dev.sh sanitize   build with AddressSanitizer + UndefinedBehaviorSanitizer, test
#   scripts/dev.sh tsan       build the batch tests with ThreadSanitizer and run them
#   scripts/dev.sh bench      build, then run the benchmarks
#   scripts/dev.sh format     check that every C and C++ source follows .clang-format
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
mode=${1:-test}
[ "${TAVOLIMBRA_SKIP_DEPS:-0}" = 1 ] || bash scripts/install-deps.sh
# TAVOLIMBRA_WERROR=1 (as CI sets it) makes every compiler warning an error.
werror=-DTAVOLIMBRA_WERROR=${TAVOLIMBRA_WERROR:-0}
configure() { cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Release "$werror" "${@:2}" >/dev/null; }
case "$mode" in
  example)
    configure build
    cmake --build build -j"$jobs"
    ./build/tools/tavolimbra
    ;;
  test)
    configure build
    cmake --build build -j"$jobs"
    ctest --test-dir build --output-on-failure -j"$jobs"
    ;;
  sanitize)
    configure build-asan -DTAVOLIMBRA_SANITIZE=address,undefined -DTAVOLIMBRA_BENCHMARKS=OFF
    cmake --build build-asan -j"$jobs"
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE "host|slow"
    ;;
  tsan)
    configure build-tsan -DTAVOLIMBRA_SANITIZE=thread -DTAVOLIMBRA_BENCHMARKS=OFF \
      -DTAVOLIMBRA_TOOLS=OFF
    cmake --build build-tsan -j"$jobs" --target test_batch test_core
    TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/batch/test_batch
    TSAN_OPTIONS=halt_on_error=1 ./build-tsan/tests/core/test_core --gtest_filter='Batch.*:CApi.Batch*'
    ;;
  bench)
    configure build
    cmake --build build -j"$jobs" --target tavolimbra_bench
    ./build/bench/tavolimbra_bench "${@:2}"
    ;;
  format)
    unformatted=()
    while IFS= read -r f; do
      clang-format --dry-run --Werror "$f" > /dev/null 2>&1 || unformatted+=("$f")
    done < <(git ls-files '*.c' '*.h' '*.cpp' '*.hpp')
    if ((${#unformatted[@]})); then
      printf 'not formatted with .clang-format (clang-format -i FILE): %s\n' "${unformatted[@]}" >&2
      exit 1
    fi
    echo "every C and C++ source follows .clang-format"
    ;;
  *)
    echo "usage: scripts/dev.sh example|test|sanitize|tsan|bench|format" >&2
    exit 2
    ;;
esac
