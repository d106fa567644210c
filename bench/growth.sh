#!/usr/bin/env bash
# bench/growth.sh BUILD [FLEETS...]: what a user waits for, each measured in a
# new process on warm files, beside the time to read every data file once
# (cat) in the same run, for fleets of BUSESxYEARS ("100x2 300x5 1000x10" by
# default; the 1000x10 fleet takes minutes to generate the first time).
#
#   overview:  corvanel-data overview (opens the sixteen tables read-only,
#              computes the fleet overview, prints it)
#   due:       corvanel-data due (the same, for what is due), and its time
#              over the overview's
#   window:    the program's main window under Xvfb, from the process start
#              to its first paint and to its overview in the grid; then from
#              the main menu's "Échéances" to that window painted with its rows
#
# Fleets are generated once into $TMPDIR/corvanel-growth/BUSESxYEARS (never
# into the repository) and reused. One line per fleet:
#   fleet MB cat_s overview_s overview_cpu_s ratio peak_rss_MB due_s due/overview
#   first_paint_ms overview_ms black due_window_ms
set -euo pipefail
build="$(cd "${1:?usage: bench/growth.sh BUILD [BUSESxYEARS...]}" && pwd)"; shift
fleets=("$@")
[ ${#fleets[@]} -gt 0 ] || fleets=(100x2 100x5 100x10 300x2 300x5 300x10 1000x2 1000x5 1000x10)
tool="$build/tools/corvanel-data"
paint="$build/bench/app/bench_first_paint"
. "$(dirname "${BASH_SOURCE[0]}")/demo-fleet.sh"
now() { date +%s.%N; }
printf '%-8s %7s %7s %10s %10s %6s %8s %7s %7s %9s %9s %6s %9s\n' fleet MB cat_s overview_s cpu_s ratio rss_MB due_s due/ov \
  paint_ms view_ms black due_win_ms
for f in "${fleets[@]}"; do
  dir="$(demo_fleet "$tool" "$f")"
  mb=$(du -sm "$dir/data" | cut -f1)
  cat "$dir"/data/* >/dev/null  # warm
  t0=$(now); cat "$dir"/data/* >/dev/null; t1=$(now)
  cat_s=$(echo "$t1 - $t0" | bc -l)
  t0=$(now)
  out=$( { /usr/bin/time -f '%U %S %M' "$tool" overview "$dir" >/dev/null; } 2>&1 | tail -1)
  t1=$(now)
  wall=$(echo "$t1 - $t0" | bc -l)
  read -r user sys rss <<<"$out"
  cpu=$(echo "$user + $sys" | bc -l)
  ratio=$(echo "$wall / $cat_s" | bc -l)
  t0=$(now); "$tool" due "$dir" >/dev/null; t1=$(now)
  due=$(echo "$t1 - $t0" | bc -l)
  due_ratio=$(echo "$due / $wall" | bc -l)
  lines=$(xvfb-run -a "$paint" "$dir" --due 2>/dev/null || true)
  fp=$(sed -n 's/.*first_paint_ms=\([0-9.]*\).*/\1/p' <<<"$lines")
  ov=$(sed -n 's/.*overview_ms=\([0-9.]*\).*/\1/p' <<<"$lines")
  bl=$(sed -n 's/.*black_share=\([0-9.]*\).*/\1/p' <<<"$lines")
  dw=$(sed -n 's/.*due_window_ms=\([0-9.]*\).*/\1/p' <<<"$lines")
  printf '%-8s %7s %7.3f %10.3f %10.3f %6.2f %8.1f %7.3f %7.2f %9s %9s %6s %9s\n' "$f" "$mb" "$cat_s" "$wall" "$cpu" \
    "$ratio" "$(echo "$rss / 1024" | bc -l)" "$due" "$due_ratio" "${fp:--}" "${ov:--}" "${bl:--}" "${dw:--}"
done
