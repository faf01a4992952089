#!/usr/bin/env bash
# Configures and builds the sanitized build folder, build-sanitize: clang 19 with
# AddressSanitizer and UndefinedBehaviorSanitizer, every test (end-to-end tests included) and
# the libFuzzer targets; no benchmarks; every compiler warning an error. Its tests' time-outs are three times the ordinary ones
# (BRIVAN_TEST_TIMEOUT_SCALE).
# -O1 and line tables keep it quick to build and run while reports still name the line.
# Arguments are passed to `cmake --build` (for example `--target brivan_fuzz`).
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-O1 -g1"
# The compilers are chosen when the folder is made; naming them again would reset the cache.
compilers=()
[ -f build-sanitize/CMakeCache.txt ] ||
  compilers=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
cmake -S . -B build-sanitize "${compilers[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags" -DCMAKE_CXX_FLAGS_RELEASE="$flags" \
    -DBRIVAN_SANITIZE=ON -DBRIVAN_FUZZ=ON -DBRIVAN_BUILD_TESTS=ON -DBRIVAN_BUILD_E2E=ON \
    -DBRIVAN_BUILD_BENCH=OFF -DBRIVAN_WARNINGS_AS_ERRORS=ON \
    >/dev/null
cmake --build build-sanitize -j"${BRIVAN_JOBS:-$(nproc)}" "$@"
