#!/usr/bin/env bash
# scripts/pg-test-server.sh start|stop STATE_DIR
#
# A throwaway PostgreSQL cluster for the tests. `start` creates a cluster in
# a fresh temporary directory (initdb, trust authentication, user postgres),
# starts a server that listens only on a Unix socket in that directory, and
# writes the directory's path to STATE_DIR/host (the tests' host=). `stop`
# stops that server at once and removes the directory and STATE_DIR/host.
# `halt` stops the server and keeps its cluster; `resume` starts it again
# (the tests of a server that goes away and comes back).
# A test that needs a server of its own keeps its state in STATE_DIR/own/NAME:
# `stop` (and `start`, before it starts) stops those too, so that a test
# process that crashed or was killed leaves no server running.
# The server refuses to run as root: as root, every server command runs as
# the unprivileged user "postgres" (created by Debian's package).
set -euo pipefail
action="${1:?start|stop|halt|resume}"
state="${2:?STATE_DIR}"

bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$d/initdb" ]; then bindir="$d"; break; fi
done
if [ -z "$bindir" ] && command -v initdb >/dev/null 2>&1; then bindir="$(dirname "$(command -v initdb)")"; fi

as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  local own
  for own in "$state"/own/*; do
    [ -d "$own" ] || continue
    state="$own" stop
    rm -rf "$own"
  done
  [ -f "$state/host" ] || return 0
  local dir
  dir="$(cat "$state/host")"
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    if [ -f "$dir/cluster/postmaster.pid" ]; then
      as_server "$bindir/pg_ctl" stop -D "$dir/cluster" -m immediate -w >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
  fi
  rm -f "$state/host"
}

# Starts the server of the cluster in $1, listening on a socket there.
serve() {
  as_server "$bindir/pg_ctl" start -D "$1/cluster" -w -t 60 -l "$1/server.log" \
    -o "-c listen_addresses='' -k $1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=40" \
    >/dev/null || { cat "$1/server.log" >&2; exit 1; }
}

case "$action" in
  start)
    [ -n "$bindir" ] || { echo "initdb introuvable : installez le paquet postgresql" >&2; exit 1; }
    mkdir -p "$state"
    stop  # a server left by an interrupted run
    dir="$(mktemp -d "${TMPDIR:-/tmp}/corvanel-pg.XXXXXX")"
    chmod 755 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
    echo "$dir" > "$state/host"
    trap 'stop' ERR
    as_server "$bindir/initdb" -D "$dir/cluster" -U postgres -A trust -E UTF8 --locale=C \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    serve "$dir"
    ;;
  stop) stop ;;
  halt) as_server "$bindir/pg_ctl" stop -D "$(cat "$state/host")/cluster" -m fast -w >/dev/null ;;
  resume) serve "$(cat "$state/host")" ;;
  *) echo "usage: $0 start|stop|halt|resume STATE_DIR" >&2; exit 2 ;;
esac
