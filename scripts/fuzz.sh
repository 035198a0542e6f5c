#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer, no
# recovery) in build-fuzz and runs them.
#   scripts/fuzz.sh ci                       every target for 30 s, two at a time; fails on
#                                            any finding (crash, sanitizer report, broken
#                                            property, timeout, leak, memory limit)
#   scripts/fuzz.sh long [seconds] [jobs]    every target for `seconds` (default 600),
#                                            `jobs` at a time (default: all at once)
#   scripts/fuzz.sh run <target> [args...]   one target with libFuzzer arguments, e.g. an
#                                            artifact to reproduce a finding
# Targets: univariate bivariate preparation rule adapt drivers core. Seeds are read from
# fuzz/corpus/<target>; new inputs go to build-fuzz/corpus/<target>, findings to
# fuzz-artifacts/<target>/, logs to build-fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-ci}
build=build-fuzz
targets=(univariate bivariate preparation rule adapt drivers core)
# Timeout per input: the harnesses cap their budgets so that one input runs in well under a
# second under the sanitizers (see the README, "Reliability"); 10 s means a hang.
timeout=10
# Build jobs: all cores of a small CI machine, at most three on a shared one.
build_jobs=${TAVOLIMBRA_JOBS:-$(( $(nproc) < 3 ? $(nproc) : 3 ))}

[ "${TAVOLIMBRA_SKIP_DEPS:-0}" = 1 ] || bash scripts/install-deps.sh

build_fuzzers() {
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DTAVOLIMBRA_FUZZ=ON -DTAVOLIMBRA_SANITIZE=address,undefined \
    -DTAVOLIMBRA_TESTS=OFF -DTAVOLIMBRA_BENCHMARKS=OFF -DTAVOLIMBRA_TOOLS=OFF >/dev/null
  cmake --build "$build" -j"$build_jobs" --target fuzzers
}

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run_target <name> <seconds>: fuzzes one target, leaves its log, returns its exit code.
run_target() {
  local name=$1 seconds=$2
  mkdir -p "$build/corpus/$name" "fuzz-artifacts/$name" "$build/logs"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="$timeout" \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="fuzz-artifacts/$name/" \
    "$build/corpus/$name" "fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
}

# run_all <seconds> <jobs>: every target, `jobs` at a time; prints executions per target.
run_all() {
  local seconds=$1 jobs=$2 failed=0 name
  local -A pids=()
  for name in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    run_target "$name" "$seconds" &
    pids[$name]=$!
  done
  for name in "${targets[@]}"; do
    local rc=0
    wait "${pids[$name]}" || rc=$?
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$name.log" | awk '{print $2}' || true)
    if ((rc == 0)); then
      printf '%-12s clean     %s executions in %s s\n' "$name" "${runs:-?}" "$seconds"
    else
      failed=1
      printf '%-12s FINDING   exit %d, see %s and fuzz-artifacts/%s/\n' "$name" "$rc" \
        "$build/logs/$name.log" "$name"
      grep -m1 -E 'ERROR: |runtime error|property broken|Test unit written' \
        "$build/logs/$name.log" || true
    fi
  done
  return $failed
}

case "$mode" in
  ci)
    build_fuzzers
    run_all 30 2
    ;;
  long)
    build_fuzzers
    run_all "${2:-600}" "${3:-${#targets[@]}}"
    ;;
  run)
    [ $# -ge 2 ] || { echo "usage: scripts/fuzz.sh run <target> [libFuzzer args...]" >&2; exit 2; }
    build_fuzzers
    "$build/fuzz/fuzz_$2" -timeout="$timeout" "${@:3}"
    ;;
  *)
    echo "usage: scripts/fuzz.sh ci | long [seconds] [jobs] | run <target> [args...]" >&2
    exit 2
    ;;
esac
