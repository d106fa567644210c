#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Corvanel need,
# when they are missing. Safe to run again: it installs nothing already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql libpq-dev
  python3 python3-dbfread python3-dbf
  xvfb xauth
  locales
  poppler-utils fonts-dejavu-core
  # Qt's own texts in French; the icon's PNG sizes; the checks of the
  # install rules (desktop entry, AppStream metadata, manual pages); the
  # Debian package's computed dependencies.
  qt6-translations-l10n qt6-qpa-plugins
  librsvg2-bin desktop-file-utils appstream groff-base
  dpkg-dev
  # A compiler cache: scripts/build.sh uses it when it is there.
  ccache clang-format
  # Backup archives (zip) are written and read with libarchive.
  libarchive-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma: the tests check that numbers
# in files and index keys never follow the process's locale.
if ! locale -a 2>/dev/null | grep -qix 'fr_BE\.utf-\?8'; then
  echo "Generating the locale fr_BE.UTF-8"
  $SUDO localedef -i fr_BE -f UTF-8 fr_BE.UTF-8 || echo "localedef failed: the locale tests will be skipped" >&2
fi
