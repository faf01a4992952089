#!/usr/bin/env bash
# Installs what is missing, builds both configurations and runs the whole test suite; then
# runs it again built with AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes each
# parser of outside input for a short, bounded time. Any failure or finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

# The sanitized build: the whole suite, end-to-end tests included, and a replay of every
# fuzz target's seed corpus.
scripts/sanitized-build.sh
# The Debian package is a second, unsanitized build of the program that the first suite has
# already made and checked; it is not made again here.
(cd build-sanitize &&
  ctest --output-on-failure -j"$jobs" --timeout 600 -E '^packaging_(build_deb|deb_test)$')

scripts/fuzz.sh 25
