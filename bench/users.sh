#!/usr/bin/env bash
# bench/users.sh BUILD [USERS] [SECONDS] [BUSESxYEARS]: several users on one
# PostgreSQL database at once (bench_users: 8 users for 60 s on the 1000x10
# demo fleet by default), on a throwaway server (scripts/pg-test-server.sh)
# stopped and removed at the end, also when the run fails.
#
# The fleet is generated once into $TMPDIR/corvanel-growth/BUSESxYEARS (as
# bench/growth.sh and bench/server.sh do) and exported to a fresh database
# with corvanel-data export. The exit status is bench_users's: non-zero when
# a correctness check fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: bench/users.sh BUILD [USERS] [SECONDS] [BUSESxYEARS]}" && pwd)"
users="${2:-8}"
seconds="${3:-60}"
fleet="${4:-1000x10}"
tool="$build/tools/corvanel-data"
. "$root/bench/support/server-fleet.sh"
bench_work users
bench_fleet
"$root/scripts/pg-test-server.sh" start "$state"
host="$(cat "$state/host")"
psql -X -q -v ON_ERROR_STOP=1 "host=$host user=postgres dbname=postgres" -c "CREATE DATABASE fleet"
conn="host=$host user=postgres dbname=fleet"
"$tool" export "$dir" --database "$conn" >/dev/null
psql -X -q "$conn" -c "VACUUM ANALYZE" >/dev/null
echo "fleet                        $fleet (buses x years)"
"$build/bench/users/bench_users" --database "$conn" --users "$users" --seconds "$seconds"
