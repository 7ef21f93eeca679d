#!/usr/bin/env bash
# Storage PUT speed against an independent HTTPS server. Starts nginx on a free port of 127.0.0.1
# (bench/nginx/upload.conf.in, the test certificate, PUTs stored in a scratch folder in memory),
# makes 200 incompressible files of 2-5 MB (685 MB), then clocks the upload client
# (bench_upload_storage) and curl putting the same files (-T, the fastest way curl has), as whole
# processes under /usr/bin/time, taking turns, 1 and 4 in flight. The client runs twice: from the
# files, and with each body read into memory first, as a prepared photo is sent. Prints medians and
# ratios, whole and net: without what merely starting each process costs (the client loads the
# program's libraries) and, from memory, without reading the bodies in. (curl's own in-memory way,
# --data-binary @file, is several times slower than its -T, so it would flatter the client.)
#   BENCH_ROUNDS  counted rounds per pair (default 5; one more, uncounted, warms up)
#   BENCH_CPUS    pins both clients to these processors with taskset (e.g. 0-2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
"$root/scripts/lib/build" --target bench_upload_storage >/dev/null
client="$build/bench/bench_upload_storage"
rounds="${BENCH_ROUNDS:-5}"
tls="$root/tests/support/tls"
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then pin=(taskset -c "$BENCH_CPUS"); fi

work="$(mktemp -d /tmp/trovara-upload-bench-XXXXXX)"
store="$(mktemp -d /dev/shm/trovara-upload-store-XXXXXX)"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$store"
}
trap cleanup EXIT

# Encoded photos do not compress: random bytes stand in for them.
mkdir -p "$work/files"
python3 - "$work/files" <<'PY'
import os, random, sys
rng = random.Random(5)
sizes = [rng.uniform(2e6, 5e6) for _ in range(200)]
scale = 685e6 / sum(sizes)
for i, size in enumerate(sizes):
    with open(os.path.join(sys.argv[1], f"photo-{i:03d}.jpg"), "wb") as f:
        f.write(os.urandom(int(size * scale)))
PY
ls "$work"/files/*.jpg >"$work/list"
total_bytes="$(cat "$work"/files/*.jpg | wc -c)"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
user_line=""
if [ "$(id -u)" = 0 ]; then user_line="user root;"; fi
mkdir -p "$store/.incoming"
sed -e "s|@USER@|$user_line|" -e "s|@DIR@|$work|g" -e "s|@STORE@|$store|g" -e "s|@PORT@|$port|" \
    -e "s|@CERT@|$tls/server.pem|" -e "s|@KEY@|$tls/server.key|" "$root/bench/nginx/upload.conf.in" >"$work/nginx.conf"
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 100); do
  if curl -s -o /dev/null --cacert "$tls/ca.pem" "https://127.0.0.1:$port/"; then break; fi
  sleep 0.05
done
base="https://127.0.0.1:$port"

: >"$work/curl.conf"
while read -r path; do
  printf 'url = "%s/curl/%s"\nupload-file = "%s"\noutput = "/dev/null"\n' "$base" "$(basename "$path")" "$path" >>"$work/curl.conf"
done <"$work/list"

# One clocked run: appends "label wall cpu" to the results.
clock() {
  local label="$1"; shift
  /usr/bin/time -f "%e %U %S" -o "$work/time" "${pin[@]}" "$@" >/dev/null 2>"$work/stderr" \
    || { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
  read -r wall user sys <"$work/time"
  echo "$label $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$work/results"
}
ours() { # mode, in flight
  local memory=(); if [ "$1" = memory ]; then memory=(--memory); fi
  clock "$1/$2/ours" "$client" --base "$base/ours" --list "$work/list" --parallel "$2" --cacert "$tls/ca.pem" "${memory[@]}"
}
theirs() { # in flight; the same headers as the client: no "Expect: 100-continue"
  clock "curl/$1" curl -sS --fail --parallel --parallel-max "$1" --cacert "$tls/ca.pem" \
    -H "Content-Type: image/jpeg" -H "Expect:" -K "$work/curl.conf"
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/results"
for inflight in 1 4; do
  ours file "$inflight"; ours memory "$inflight"; theirs "$inflight"; : >"$work/results" # warm-up
  for round in $(seq "$rounds"); do
    case $((round % 3)) in
      0) ours file "$inflight"; ours memory "$inflight"; theirs "$inflight" ;;
      1) theirs "$inflight"; ours file "$inflight"; ours memory "$inflight" ;;
      2) ours memory "$inflight"; theirs "$inflight"; ours file "$inflight" ;;
    esac
  done
  mv "$work/results" "$work/results-$inflight"
done
# What starting the process costs, before any transfer (the client loads the program's libraries),
# and what reading the bodies into memory costs the client before it sends them.
: >"$work/empty"
for round in $(seq "$rounds"); do
  clock start/ours "$client" --base "$base/ours" --list "$work/empty" --cacert "$tls/ca.pem"
  clock start/curl curl -sS -o /dev/null "file:///dev/null"
  clock load/ours "$client" --base "$base/ours" --list "$work/list" --memory --read-only
done
mv "$work/results" "$work/results-start"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

cat "$work"/results-* >"$work/all-results"
python3 - "$work/all-results" "$total_bytes" "$rounds" "$load_before" "$load_after" "${BENCH_CPUS:-}" <<'PY'
import statistics, sys
results, total, rounds, before, after, cpus = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
runs = {}
for line in open(results):
    label, wall, cpu = line.split()
    runs.setdefault(label, []).append((float(wall), float(cpu)))
def med(label):
    return statistics.median(w for w, _ in runs[label]), statistics.median(c for _, c in runs[label])
print(f"Storage PUT of 200 files, {total / 1e6:.0f} MB, HTTPS to nginx on 127.0.0.1, medians of {rounds} alternated runs"
      + (f", clients pinned to CPUs {cpus}" if cpus else "") + "; curl -T from the files every time")
sw, sc = med("start/ours")
cw0, cc0 = med("start/curl")
lw, lc = med("load/ours")
print(f"{'':32s} {'ours wall':>9s} {'curl wall':>9s} {'ratio':>6s}  {'ours cpu':>8s} {'curl cpu':>8s} {'ratio':>6s}  {'ours MB/s':>9s} {'curl MB/s':>9s}"
      f"  {'net: wall':>21s} {'cpu':>6s}")
for inflight in ("1", "4"):
    for mode, title in (("file", "client from the files"), ("memory", "client from memory")):
        ow, oc = med(f"{mode}/{inflight}/ours")
        cw, cc = med(f"curl/{inflight}")
        # Net: the transfers alone, without starting the process (and, from memory, reading the bodies in).
        bw, bc = (lw, lc) if mode == "memory" else (sw, sc)
        print(f"{title + ', ' + inflight + ' in flight':32s} {ow:8.2f}s {cw:8.2f}s {ow / cw:5.2f}x  {oc:7.2f}s {cc:7.2f}s {oc / cc:5.2f}x"
              f"  {total / 1e6 / ow:9.0f} {total / 1e6 / cw:9.0f}  {(ow - bw) / (cw - cw0):20.2f}x {(oc - bc) / (cc - cc0):5.2f}x")
print(f"start-up alone (no transfer): client {sw:.2f}s wall, {sc:.2f}s CPU; curl {cw0:.2f}s wall, {cc0:.2f}s CPU")
print(f"client start-up and reading the 200 bodies into memory, no transfer: {lw:.2f}s wall, {lc:.2f}s CPU")
print("goal: wall at most 1.1x, CPU at most 1.3x")
print(f"load average before: {before}, after: {after}")
PY
