#!/usr/bin/env bash
# Installs what is missing, builds Corvanel and starts it in the current
# directory. When ./data does not exist, a small demo fleet is created there
# first; an existing ./data is never touched. It builds build/release (with
# debug information, as scripts/package.sh and the benchmarks use it); the
# test command builds folders of its own, so one never rebuilds the other's.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release"

if [ ! -e data ]; then
  echo "Creating a demo fleet in $PWD/data"
  "$root/build/release/tools/corvanel-data" demo . --buses 25 --years 2
fi

app="$root/build/release/app/corvanel"
if [ -x "$app" ]; then
  exec "$app" "$@"
else
  echo "Built; the data is in $PWD/data."
fi
