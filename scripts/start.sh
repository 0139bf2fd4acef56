#!/usr/bin/env bash
# Installs what is missing, builds TORV and starts it in its data folder
# (TORV_DATA, default ~/TORV-dati, created when missing).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target torv -j"$(nproc)"
data="${TORV_DATA:-$HOME/TORV-dati}"
mkdir -p "$data"
cd "$data"
exec "$root/build/shell/torv"
