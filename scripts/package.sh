#!/usr/bin/env bash
# Builds the Debian package build/package/corvanel_<version>_amd64.deb from
# the release build: both programs, the desktop entry, the icon, the AppStream
# metadata and the manual pages, with the dependencies dpkg-shlibdeps computes
# from the programs (plus Qt's platform plugins and translations, which Qt
# loads at run time). Install it with
#   sudo apt-get install ./build/package/corvanel_<version>_amd64.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
scripts/build.sh build/release
mkdir -p build/package
cpack --config build/release/CPackConfig.cmake -B build/package
deb="$(ls -t build/package/corvanel_*_amd64.deb | head -n 1)"
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends
