# Sourced by the benchmark scripts. demo_fleet TOOL BUSESxYEARS: prints the
# folder of that demo fleet in $TMPDIR/corvanel-growth, generating it with
# TOOL (corvanel-data) the first time; later runs reuse it (the 1000x10
# fleet takes minutes to make).
demo_fleet() {
  local tool="$1" fleet="$2"
  local base="${TMPDIR:-/tmp}/corvanel-growth"
  local dir="$base/$fleet"
  if [ ! -e "$dir/data/t_km.DBF" ]; then
    rm -rf "$dir"; mkdir -p "$base"
    "$tool" demo "$dir" --buses "${fleet%x*}" --years "${fleet#*x}" >/dev/null
  fi
  echo "$dir"
}
