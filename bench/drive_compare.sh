#!/usr/bin/env bash
# Drive queue against curl on one nginx (HTTPS, 127.0.0.1): 200 files per path (multipart and
# resumable), the same parallelism, rounds alternating which client goes first; then the adaptive
# limit over a rate-limited run and a resumed upload after a dropped connection.
#   bench/drive_compare.sh [rounds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
"$root/scripts/lib/build" --target bench_drive_upload >/dev/null
TROVARA_SOURCE_DIR="$root" QT_QPA_PLATFORM=offscreen "$build/bench/bench_drive_upload" "${1:-3}"
