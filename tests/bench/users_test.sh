#!/usr/bin/env bash
# tests/bench/users_test.sh BENCH_USERS CORVANEL_DATA BUILD_DIR: two users
# for three seconds on a small fleet exported to a database of its own on
# the test server (ctest starts it). bench_users fails when a reading or a
# visit a user was told was stored is not stored as typed, when a row is
# stored that nobody was told of, or when one identifier was given to two
# new visits; the edits of buses shared by the users are measured by the
# benchmark itself (bench/users.sh), not here.
set -euo pipefail
bench="$1"; tool="$2"; build="$3"
host="$(cat "$build/pg-test/host")"
db="corvanel_users_$$"
work="$(mktemp -d "${TMPDIR:-/tmp}/corvanel-users-test.XXXXXX")"
admin() { psql -X -q -v ON_ERROR_STOP=1 "host=$host user=postgres dbname=postgres" -c "$1"; }
trap 'admin "DROP DATABASE IF EXISTS $db WITH (FORCE)" || true; rm -rf "$work"' EXIT
"$tool" demo "$work/fleet" --buses 20 --years 1 >/dev/null
admin "CREATE DATABASE $db"
"$tool" export "$work/fleet" --database "host=$host user=postgres dbname=$db" >/dev/null
"$bench" --database "host=$host user=postgres dbname=$db" --users 2 --seconds 3 --hot 0
