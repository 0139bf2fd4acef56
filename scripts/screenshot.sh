#!/bin/sh
# Shows the real program under Xvfb (1024 x 768) and grabs the screen.
# Usage: scripts/screenshot.sh BUILD_DIR OUTPUT.png [XDOTOOL COMMANDS...]
# The program runs in an empty temporary data folder and is stopped after
# the grab. Commands, when given, are passed to xdotool (Debian package
# xdotool) before the grab, e.g. to open a menu:
#   scripts/screenshot.sh build out.png mousemove 172 8 click 1 sleep 1 mousemove 200 32
set -eu
for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: apt-get install xvfb imagemagick xdotool" >&2
    exit 1
  }
done
build=$(cd "$1" && pwd)
out=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cd "$data"
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  data=$1 build=$2 out=$3
  shift 3
  env -u QT_QPA_PLATFORM TEMP="$data" "$build/shell/torv" &
  pid=$!
  sleep 3
  if [ $# -gt 0 ]; then xdotool "$@"; sleep 1; fi
  import -window root "$out"
  kill "$pid"
' sh "$data" "$build" "$out" "$@"
