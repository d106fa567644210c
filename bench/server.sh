#!/usr/bin/env bash
# bench/server.sh BUILD [BUSESxYEARS]: the data tool against a local
# PostgreSQL server, each command in a new process, beside what the server's
# own bulk tool (psql \copy) takes for the same rows in the same run, on a
# demo fleet (1000x10 by default: 3.65 million readings).
#
#   export:   corvanel-data export   vs  psql: the same schema's tables, \copy
#             of every table from CSV, then its indexes and keys, in one
#             transaction (pg_dump --section=pre-data / post-data of the
#             exported database)
#   import:   corvanel-data import   vs  psql: \copy (SELECT …) TO CSV of
#             every table
#   overview: corvanel-data overview --database  vs  overview on the folder
#   window:   the program's main window with its overview in the grid, under
#             Xvfb, from the process start (bench_first_paint --database)
#             vs  the same on the folder (best of three each)
#   reading:  storing one odometer reading through the data module on the
#             server (bench_store_reading: median and 99th percentile of
#             2000 posts; goal: within 5 ms)
#
# The fleet is generated once into $TMPDIR/corvanel-growth/BUSESxYEARS (as
# bench/growth.sh does); the server is a throwaway cluster
# (scripts/pg-test-server.sh), stopped and removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: bench/server.sh BUILD [BUSESxYEARS]}" && pwd)"
fleet="${2:-1000x10}"
tool="$build/tools/corvanel-data"
. "$root/bench/support/server-fleet.sh"
bench_work server
bench_fleet
cat "$dir"/data/* >/dev/null  # warm
"$root/scripts/pg-test-server.sh" start "$state"
host="$(cat "$state/host")"
bindir="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
conn() { echo "host=$host user=postgres dbname=$1"; }
sql() { psql -X -q -v ON_ERROR_STOP=1 "$(conn "$1")" "${@:2}"; }
now() { date +%s.%N; }
span() { echo "$2 - $1" | bc -l; }
tables=$(cd "$dir/data" && ls | grep -i '\.dbf$' | sed 's/\.[dD][bB][fF]$//' | tr 'A-Z' 'a-z' | sort)

for db in exported floor; do sql postgres -c "CREATE DATABASE $db"; done

# Export.
t0=$(now); "$tool" export "$dir" --database "$(conn exported)" >/dev/null; t1=$(now)
export_s=$(span "$t0" "$t1")
# Import, and its floor: every table out to CSV.
t0=$(now); "$tool" import --database "$(conn exported)" "$work/back" >/dev/null; t1=$(now)
import_s=$(span "$t0" "$t1")
mkdir -p "$work/csv"; chmod 777 "$work/csv"
script="$work/out.sql"; : >"$script"
for t in $tables; do
  key=$(sql exported -At -c "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] WHERE i.indrelid = '$t'::regclass AND i.indisprimary")
  echo "\\copy (SELECT * FROM $t ORDER BY $key) TO '$work/csv/$t.csv' WITH (FORMAT csv)" >>"$script"
done
t0=$(now); sql exported -f "$script"; t1=$(now)
copy_out_s=$(span "$t0" "$t1")
# Export's floor: the same schema loaded with psql from those CSV files.
"$bindir/pg_dump" -h "$host" -U postgres --section=pre-data exported >"$work/pre.sql"
"$bindir/pg_dump" -h "$host" -U postgres --section=post-data exported >"$work/post.sql"
script="$work/in.sql"; cat "$work/pre.sql" >"$script"
for t in $tables; do echo "\\copy public.$t FROM '$work/csv/$t.csv' WITH (FORMAT csv)" >>"$script"; done
cat "$work/post.sql" >>"$script"
t0=$(now); sql floor -1 -f "$script" >/dev/null; t1=$(now)
copy_in_s=$(span "$t0" "$t1")
# Overview: the folder, then the database (best of three each).
best() {
  local b=""
  for _ in 1 2 3; do
    local a z; a=$(now); "$@" >/dev/null; z=$(now)
    local s; s=$(span "$a" "$z")
    if [ -z "$b" ] || [ "$(echo "$s < $b" | bc -l)" = 1 ]; then b=$s; fi
  done
  echo "$b"
}
folder_s=$(best "$tool" overview "$dir")
server_s=$(best "$tool" overview --database "$(conn exported)")

# The main window with its overview: the folder, then the database.
paint="$build/bench/app/bench_first_paint"
window() {
  local b=""
  for _ in 1 2 3; do
    local ms
    ms=$(xvfb-run -a "$paint" "$@" 2>/dev/null | sed -n 's/.*overview_ms=\([0-9.]*\).*/\1/p')
    if [ -n "$ms" ] && { [ -z "$b" ] || [ "$(echo "$ms < $b" | bc -l)" = 1 ]; }; then b=$ms; fi
  done
  echo "${b:-0}"
}
window_folder_ms=$(window "$dir")
window_server_ms=$(window --database "$(conn exported)")
# One reading stored on the server, many times.
reading=$("$build/bench/database/bench_store_reading" --database "$(conn exported)" 2000)

printf '%-9s %10s %10s %7s\n' step corvanel_s floor_s ratio
printf '%-9s %10.3f %10.3f %7.2f   (goal < 2: psql \\copy FROM csv, same schema)\n' export "$export_s" "$copy_in_s" "$(echo "$export_s / $copy_in_s" | bc -l)"
printf '%-9s %10.3f %10.3f %7.2f   (goal < 2: psql \\copy TO csv)\n' import "$import_s" "$copy_out_s" "$(echo "$import_s / $copy_out_s" | bc -l)"
printf '%-9s %10.3f %10.3f %7.2f   (goal < 3: overview on the folder)\n' overview "$server_s" "$folder_s" "$(echo "$server_s / $folder_s" | bc -l)"
printf '%-9s %10.3f %10.3f %7.2f   (goal < 3: main window with its overview on the folder)\n' window "$(echo "$window_server_ms / 1000" | bc -l)" "$(echo "$window_folder_ms / 1000" | bc -l)" "$(echo "$window_server_ms / ($window_folder_ms + 0.000001)" | bc -l)"
echo "reading   $reading   (goal: median and p99 within 5 ms on a local server)"
