#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; each prints its ratios
# at the end: against SQLite (TORV in shared and in exclusive use, beside
# the table file read in large chunks; the index build's peak memory),
# and for the browse, the case list, the
# deadline list and the agenda a million records against a thousand (the
# agenda also the time of a month by its index range and by a view); the
# print-outs report their times and memory for 100 and 1,000 pages. The
# backup and restore of a data folder (torvdb) are timed against zip -6 and
# unzip on the same files, with their peak memory at two folder sizes.
# Record counts: TORV_BENCH_RECORDS (appends, default 100000; scans
# read 100,000 and 1,000,000),
# TORV_BENCH_INDEX_RECORDS (indexes, default 1000000); table files for the
# backup: TORV_BENCH_BACKUP_MB (default 1024, needs four times that free).
# The calendar export (torvdb agenda) of 10,000 to 1,000,000 deadlines is
# timed with its peak memory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTORV_GUI=ON -DTORV_BENCH=ON >/dev/null
cmake --build "$root/build-bench" --target storage_bench index_bench browse_bench agenda_bench print_bench torvdb -j"$(nproc)"
"$root/build-bench/bench/storage_bench"
"$root/build-bench/bench/index_bench"
"$root/build-bench/bench/browse_bench"
"$root/build-bench/bench/agenda_bench"
"$root/build-bench/bench/print_bench"
/usr/bin/python3 "$root/bench/backup_bench.py" "$root/build-bench/tools/torvdb"
/usr/bin/python3 "$root/bench/agenda_feed_bench.py" "$root/build-bench/tools/torvdb"
