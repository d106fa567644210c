# Sourced by the benchmarks that run on a throwaway PostgreSQL server
# (bench/server.sh, bench/users.sh), after they set root (the repository),
# tool (corvanel-data) and fleet (BUSESxYEARS).
#
# bench_fleet: the demo fleet, generated once into
# $TMPDIR/corvanel-growth/$fleet (as bench/growth.sh does) and reused; sets
# base and dir (its folder).
bench_fleet() {
  base="${TMPDIR:-/tmp}/corvanel-growth"
  dir="$base/$fleet"
  if [ ! -e "$dir/data/t_km.DBF" ]; then
    rm -rf "$dir"; mkdir -p "$base"
    "$tool" demo "$dir" --buses "${fleet%x*}" --years "${fleet#*x}" >/dev/null
  fi
}

# bench_work NAME: a work folder (sets work) holding the server's state
# (sets state); at the script's exit, whatever its end, the server is
# stopped and both are removed.
bench_work() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/corvanel-bench-$1.XXXXXX")"
  chmod 755 "$work"
  state="$work/state"
  trap '"$root/scripts/pg-test-server.sh" stop "$state" || true; rm -rf "$work"' EXIT
}
