#!/usr/bin/env bash
# bench/due.sh BUILD [BUSESxYEARS] [RUNS]: what "corvanel-data due" takes
# beside "corvanel-data overview" on the same fleet, in the same run: each
# command in a new process on warm files, the two taking turns RUNS times
# (7 by default), then the median of each, wall clock and processor time
# (user + system), and due's median over the overview's. The goal is a
# ratio of at most 2 on the 1000-bus, 10-year fleet (the default).
#
# The fleet is generated once into $TMPDIR/corvanel-growth/BUSESxYEARS (as
# bench/growth.sh does; the 1000x10 fleet takes minutes the first time) and
# reused. One line:
#   fleet due_rows overview_s overview_cpu_s due_s due_cpu_s due/overview due_cpu/overview_cpu
set -euo pipefail
build="$(cd "${1:?usage: bench/due.sh BUILD [BUSESxYEARS] [RUNS]}" && pwd)"
fleet="${2:-1000x10}"
runs="${3:-7}"
tool="$build/tools/corvanel-data"
. "$(dirname "${BASH_SOURCE[0]}")/demo-fleet.sh"
dir="$(demo_fleet "$tool" "$fleet")"
cat "$dir"/data/* >/dev/null  # warm
times="$(mktemp)"
trap 'rm -f "$times"' EXIT
# One run: "command wall cpu" (bash's own timing, to the millisecond), the
# command's output thrown away.
measure() {
  local TIMEFORMAT='%3R %3U %3S' out
  out=$( { time "$tool" "$1" "$dir" >/dev/null; } 2>&1 | tail -1)
  read -r wall user sys <<<"$out"
  echo "$1 $wall $(echo "$user + $sys" | bc -l)" >>"$times"
}
for _ in $(seq "$runs"); do
  measure overview
  measure due
done
# The median of a column (2: wall, 3: cpu) of a command's runs.
median() {
  awk -v c="$1" -v k="$2" '$1 == c { print $k }' "$times" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ov=$(median overview 2); ov_cpu=$(median overview 3)
due=$(median due 2); due_cpu=$(median due 3)
rows=$("$tool" due "$dir" | wc -l)
printf '%-8s %8s %10s %14s %7s %9s %12s %20s\n' fleet due_rows overview_s overview_cpu_s due_s due_cpu_s due/overview due_cpu/overview_cpu
printf '%-8s %8d %10.3f %14.3f %7.3f %9.3f %12.2f %20.2f\n' "$fleet" "$rows" "$ov" "$ov_cpu" "$due" "$due_cpu" \
  "$(echo "$due / $ov" | bc -l)" "$(echo "$due_cpu / $ov_cpu" | bc -l)"
