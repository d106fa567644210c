#!/usr/bin/env bash
# install_test.sh BUILD_DIR VERSION APP_ID: installs the build into a
# temporary prefix, as a package does, and checks what lands there: both
# programs answering --version with the project's version, the desktop entry
# and the AppStream metadata valid for their validators and pointing at what
# is installed, the icon in every size, the manual pages readable without a
# warning.
set -euo pipefail
build="$1" version="$2" id="$3"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
prefix="$root/usr"
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
for f in bin/corvanel bin/corvanel-data \
         "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
         "share/icons/hicolor/scalable/apps/$id.svg" \
         share/man/man1/corvanel.1.gz share/man/man1/corvanel-data.1.gz \
         share/doc/corvanel/manuel/manuel.html; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ "$failures" -eq 0 ] || exit 1

# The validators say nothing at all about our files.
out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out="$(appstreamcli validate --no-net --explain "$metainfo" 2>&1)" || fail "appstreamcli: $out"

# The entry starts the installed program and shows the installed icon.
exec_line="$(sed -n 's/^Exec=//p' "$desktop")"
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "Exec=$exec_line names no installed program"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$id" ] || fail "Icon= is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not $version"

# Every size of the icon, at its size.
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  got="$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png" 2>&1)" ||
    got="missing"
  [ "$got" = "${size}x${size}" ] || fail "icon ${size}x${size}: $got"
done

# Both programs tell the project's version; corvanel needs no display for it.
for program in corvanel corvanel-data; do
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/$program" --version 2>&1)" ||
    fail "$program --version failed: $got"
  [ "$got" = "$program $version" ] || fail "$program --version says '$got', not '$program $version'"
done
help="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/corvanel" --help 2>&1)" ||
  fail "corvanel --help failed: $help"
for expected in "--data DOSSIER" "dernière fois" "flotte de démonstration"; do
  grep -qF -- "$expected" <<<"$help" || fail "corvanel --help does not say '$expected'"
done

# The manual pages: no groff warning, the version in their footer.
for page in corvanel corvanel-data; do
  src="$prefix/share/man/man1/$page.1.gz"
  warnings="$(zcat "$src" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "$page(1): $warnings"
  zcat "$src" | grep -q "^\.TH .*\"Corvanel $version\"" || fail "$page(1) does not name version $version"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed and checked under $prefix"
