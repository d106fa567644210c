#!/usr/bin/env bash
# bench/users.sh BUILD [USERS] [SECONDS] [BUSESxYEARS] [faults]: several users
# on one PostgreSQL database at once (bench_users: 8 users for 60 s on the
# 1000x10 demo fleet by default), on a throwaway server
# (scripts/pg-test-server.sh) stopped and removed at the end, also when the
# run fails.
#
# With "faults": while the users write, every users' session is ended by
# the server (pg_terminate_backend) every two seconds, and the server is
# stopped and started again once, half-way; a user told that a post is lost
# and to try again does. The verdict then also says that no row was lost,
# none stored twice, none told lost that the database holds (unconfirmed).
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
faults="${5:-}"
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
faulter=""
if [ "$faults" = faults ]; then
  echo "faults                       sessions ended every 2 s, the server restarted once"
  (
    sleep 3  # the users connected and ready
    end=$((SECONDS + seconds - 3))
    half=$((SECONDS + seconds / 2))
    restarted=0
    while [ "$SECONDS" -lt "$end" ]; do
      psql -X -q "host=$host user=postgres dbname=postgres" -c \
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity
         WHERE datname = 'fleet' AND pid <> pg_backend_pid()" >/dev/null 2>&1 || true
      if [ "$restarted" = 0 ] && [ "$SECONDS" -ge "$half" ]; then
        "$root/scripts/pg-test-server.sh" halt "$state" || true
        sleep 1
        "$root/scripts/pg-test-server.sh" resume "$state" || true
        restarted=1
      fi
      sleep 2
    done
  ) &
  faulter=$!
fi
status=0
"$build/bench/users/bench_users" --database "$conn" --users "$users" --seconds "$seconds" ||
  status=$?
if [ -n "$faulter" ]; then wait "$faulter" || true; fi
exit "$status"
