#!/usr/bin/env bash
# Puts 200 prepared photos (2-5 MB) to the fake presigned storage with the upload client and with
# curl (same files, same addresses, four at a time) and prints both rates and their ratio.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
"$root/scripts/lib/build" --target bench_upload_storage >/dev/null
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/bench_upload_storage" --benchmark_format=json "$@" >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for server in ("FakeMarketplace", "LeanSink"):
    client, curl = runs.get(f"BM_UploadClientPut_{server}"), runs.get(f"BM_CurlPut_{server}")
    if not client or not curl:
        continue
    print(f"-- {server}")
    for name, b in (("upload client", client), ("curl", curl)):
        print(f"{name:14s} {b['photos_per_s']:7.1f} photos/s {b['MB_per_s']:8.1f} MB/s")
    print(f"curl / client  {curl['MB_per_s'] / client['MB_per_s']:.2f}x (goal: at most 1.2x)")
PY
