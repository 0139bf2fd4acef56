#!/usr/bin/env bash
# Installs the Debian 12 packages TORV needs to build, run and test, when
# any is missing. Uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n libgl1-mesa-dev fonts-liberation
  zlib1g-dev libminizip-dev
  # The deadlines' calendar file: written by libical, with the zone rules
  # of tzdata; its tests read it back with Python's icalendar.
  libical-dev tzdata python3-icalendar
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
  python3
  xvfb xauth
  # Printing tests run their own CUPS scheduler and read PDFs back with
  # poppler-utils; xdg-utils is how the program opens PDFs and mail.
  cups-daemon cups-client poppler-utils xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root or install sudo: missing ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
