#!/usr/bin/env bash
# scripts/build.sh DIR [cmake options...]: configures and builds the project in DIR.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc 2>/dev/null || echo 2)"
launcher=()
# A compiler cache, where the machine has one, serves the objects a checkout
# built before (another branch, a folder removed and built again). Its
# settings go into the launcher, so that a later "cmake --build" uses them
# too; the sloppiness lets it cache the files that use a precompiled header.
# Its keys keep the checkout's absolute paths, and it runs in depend mode
# (keyed on the bytes of every header the compiler read, never on
# preprocessed text): a precompiled header records the paths and checksums
# of the headers it was made from, and one made in another checkout, or
# before a change of a header's comments only, would make the compiler read
# those headers twice.
if command -v ccache >/dev/null 2>&1; then
  ccache_env="env;CCACHE_DEPEND=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
  launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=$ccache_env" "-DCMAKE_C_COMPILER_LAUNCHER=$ccache_env")
fi
# The flags are given each time, so that a folder configured before with
# other flags is built as asked (warnings shown, not errors, unless the
# options say so, as the test command's do); options after DIR override them.
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCORVANEL_WERROR=OFF \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
