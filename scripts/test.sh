#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks that every C++ file
# is as clang-format leaves it, builds the project normally (build/test) and
# with AddressSanitizer + UndefinedBehaviorSanitizer (build/sanitize), both
# with warnings as errors, and runs ctest on both. Fails when a test fails,
# a build fails or a file is not formatted (told first, reported again at
# the end, after the tests ran). scripts/run.sh and scripts/package.sh build
# build/release, which this command leaves alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
jobs="$(nproc 2>/dev/null || echo 2)"

# What the disk has room for shows in the log: two builds side by side take
# a few gigabytes.
df -h "$root" | sed 's/^/disk: /'

status=0
format=0
echo "== format"
scripts/check-format.sh || format=1

# The tests need neither the last optimisations nor debug information (the
# sanitizer build below keeps line tables for its reports): at -O1 without
# debug information the build takes a fifth less time. The benchmarks'
# figures come from build/release (scripts/build.sh's flags), not from here.
scripts/build.sh build/test -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCORVANEL_WERROR=ON
# The precompiled headers (a few hundred megabytes each) serve only while
# compiling. Where the disk is short, the first build's go before the
# sanitizer build starts; a later build of that folder makes them again.
free_kb="$(df -Pk "$root" | awk 'NR == 2 { print $4 }')"
if [ "${free_kb:-0}" -lt $((8 * 1024 * 1024)) ]; then
  echo "disk: less than 8 GB free, build/test's precompiled headers are removed"
  find build/test -name 'cmake_pch.hxx.gch' -delete
fi
scripts/build.sh build/sanitize -DCORVANEL_SANITIZE=ON -DCORVANEL_BENCH=OFF -DCORVANEL_WERROR=ON
df -h "$root" | sed 's/^/disk: /'

# Each build's tests start a throwaway PostgreSQL server of their own (a
# ctest fixture, scripts/pg-test-server.sh) and stop it at the end; should
# ctest itself be interrupted, the servers are stopped here.
trap 'for b in build/test build/sanitize; do scripts/pg-test-server.sh stop "$b/pg-test" || true; done' EXIT

echo "== tests (build/test)"
ctest --test-dir build/test --output-on-failure -j "$jobs" || status=1
echo "== tests (address and undefined-behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" || status=1
if [ "$format" -ne 0 ]; then
  echo "== format: some C++ files are not as clang-format leaves them (listed at the start)"
  status=1
fi
exit $status
