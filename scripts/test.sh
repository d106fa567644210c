#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the project normally
# and with AddressSanitizer + UndefinedBehaviorSanitizer, runs ctest on both.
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

# The tests need neither the last optimisations nor debug information (the
# sanitizer build below keeps line tables for its reports): at -O1 without
# debug information the build takes a fifth less time. The benchmarks'
# figures come from a build of scripts/build.sh.
scripts/build.sh build/release -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG"
# The precompiled headers (a few hundred megabytes each) serve only while
# compiling. Where the disk is short, the release build's go before the
# sanitizer build starts; a later build of that folder makes them again.
free_kb="$(df -Pk "$root" | awk 'NR == 2 { print $4 }')"
if [ "${free_kb:-0}" -lt $((8 * 1024 * 1024)) ]; then
  echo "disk: less than 8 GB free, the release build's precompiled headers are removed"
  find build/release -name 'cmake_pch.hxx.gch' -delete
fi
scripts/build.sh build/sanitize -DCORVANEL_SANITIZE=ON -DCORVANEL_BENCH=OFF
df -h "$root" | sed 's/^/disk: /'

# Each build's tests start a throwaway PostgreSQL server of their own (a
# ctest fixture, scripts/pg-test-server.sh) and stop it at the end; should
# ctest itself be interrupted, the servers are stopped here.
trap 'for b in build/release build/sanitize; do scripts/pg-test-server.sh stop "$b/pg-test" || true; done' EXIT

status=0
echo "== tests (release build)"
ctest --test-dir build/release --output-on-failure -j "$jobs" || status=1
echo "== tests (address and undefined-behaviour sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" || status=1
exit $status
