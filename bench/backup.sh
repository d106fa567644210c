#!/usr/bin/env bash
# bench/backup.sh BUILD [BUSESxYEARS] [RUNS]: what "corvanel-data backup"
# takes beside "tar" of the same data folder with the same compression
# (deflate at its default level: gzip -6, as the zip archive), in the same
# run: each in a new process on warm files, taking turns RUNS times (5 by
# default), then the median of each, the sizes of both archives, and the
# backup's median over tar's. The goal is a ratio of at most 3 on the
# 1000-bus, 10-year fleet (the default). The backup does more than tar:
# each file is hashed (SHA-256) for the manifest, and the archive flushed.
#
# The fleet is generated once into $TMPDIR/corvanel-growth/BUSESxYEARS (as
# bench/growth.sh does; the 1000x10 fleet takes minutes the first time) and
# reused; the archives go into a scratch folder removed at the end. One line:
#   fleet MB backup_s tar_s backup/tar backup_MB tar_MB
set -euo pipefail
build="$(cd "${1:?usage: bench/backup.sh BUILD [BUSESxYEARS] [RUNS]}" && pwd)"
fleet="${2:-1000x10}"
runs="${3:-5}"
tool="$build/tools/corvanel-data"
. "$(dirname "${BASH_SOURCE[0]}")/demo-fleet.sh"
dir="$(demo_fleet "$tool" "$fleet")"
cat "$dir"/data/* >/dev/null  # warm
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
times="$scratch/times"
# One run: "what wall" (bash's own timing, to the millisecond).
measure() {
  local what="$1"; shift
  local TIMEFORMAT='%3R' out
  rm -f "$scratch/out.zip" "$scratch/out.tar.gz"
  out=$( { time "$@" >/dev/null; } 2>&1 | tail -1)
  echo "$what $out" >>"$times"
}
for _ in $(seq "$runs"); do
  measure backup "$tool" backup "$dir" --to "$scratch/out.zip"
  measure tar tar -C "$dir" -czf "$scratch/out.tar.gz" --exclude=corvanel.lock data
done
median() {
  awk -v c="$1" '$1 == c { print $2 }' "$times" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
"$tool" backup "$dir" --to "$scratch/out.zip" >/dev/null
tar -C "$dir" -czf "$scratch/out.tar.gz" --exclude=corvanel.lock data
mb() { echo "$(stat -c %s "$@" | paste -sd+ | bc) / 1048576" | bc -l; }
b=$(median backup); t=$(median tar)
printf '%-8s %8s %9s %7s %10s %9s %7s\n' fleet MB backup_s tar_s backup/tar backup_MB tar_MB
printf '%-8s %8.1f %9.3f %7.3f %10.2f %9.1f %7.1f\n' "$fleet" "$(mb "$dir"/data/*)" "$b" "$t" \
  "$(echo "$b / $t" | bc -l)" "$(mb "$scratch/out.zip")" "$(mb "$scratch/out.tar.gz")"
