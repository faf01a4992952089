#!/usr/bin/env bash
# The test command (CI runs it through .ci/run). It runs in phases, each printed with its
# wall-clock time and the CPU time of its processes:
#   set-up           scripts/setup.sh --tests: what building and the tests need
#   build            build/ with g++ and Debian's hardening flags, every warning an error:
#                    the program, the unit and packaging tests and the benchmarks (no
#                    end-to-end tests)
#   tests            its tests: the unit tests, and the Debian package made from this
#                    build's program and checked (hardened, stripped, lint-free)
#   sanitized build  build-sanitize/ with clang 19, AddressSanitizer and UndefinedBehavior-
#                    Sanitizer, every warning an error (scripts/sanitized-build.sh):
#                    everything but the benchmarks
#   sanitized tests  the whole suite again, end-to-end tests included, and a replay of every
#                    fuzz target's seed corpus
#   fuzzing          each parser of outside input for 25 seconds (scripts/fuzz.sh)
# Any failure or finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export BRIVAN_JOBS=$jobs

# phase NAME COMMAND...: runs one phase and prints its times.
phase() {
  local TIMEFORMAT="== $1: %0R s (CPU %0U s user, %0S s system)"
  echo "== $1" >&2
  shift
  time "$@"
}

# -O2 as the program's own build has it, without debug information: about a quarter less to
# compile, and the same code (the package strips it anyway).
build_normal() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBRIVAN_HARDEN=ON \
      -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DBRIVAN_BUILD_TESTS=ON -DBRIVAN_BUILD_E2E=OFF -DBRIVAN_BUILD_BENCH=ON \
      -DBRIVAN_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build build -j"$jobs"
}

phase "set-up" scripts/setup.sh --tests
phase "build" build_normal
phase "tests" ctest --test-dir build --output-on-failure -j"$jobs"
phase "sanitized build" scripts/sanitized-build.sh
phase "sanitized tests" ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
phase "fuzzing" scripts/fuzz.sh 25
echo "== all phases: $SECONDS s" >&2
