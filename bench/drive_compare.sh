#!/usr/bin/env bash
# Drive uploads against curl -T on one nginx that plays Drive's upload routes (HTTPS, 127.0.0.1,
# bench/nginx/drive.conf.in): 200 files per path, multipart (2-4 MiB) and resumable (4-5 MiB),
# clocked as whole processes under /usr/bin/time, both clients pinned to the same processors, the
# same number in flight, taking turns. curl streams each file with -T (its fastest way; --data-binary
# @file reads every body into memory first and is several times slower) by the method the queue
# uses. Then what the queue's extra work costs on its own: the checksums alone, and curl making the
# queue's other calls (session openings, verifications) on their own. Last, the adaptive
# limit over a rate-limited route and a resumed upload after a dropped connection.
#   BENCH_ROUNDS    counted rounds per pair (default 8; one more, uncounted, warms up)
#   BENCH_CPUS      processors both clients are pinned to (default 0-3; "" for none)
#   BENCH_PARALLEL  uploads in flight (default 3, the queue's starting limit)
#   BENCH_CLIENT    another build of bench_drive_upload to clock (an earlier commit's, say), as it is
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
# The queue keeps its resumable sessions in the Secret Service, as the program does.
if [ -z "${TROVARA_BENCH_KEYRING:-}" ]; then
  export TROVARA_BENCH_KEYRING=1
  exec dbus-run-session -- "$root/scripts/lib/with-keyring" "$0" "$@"
fi
if [ -z "${BENCH_CLIENT:-}" ]; then "$root/scripts/lib/build" --target bench_drive_upload >/dev/null; fi
client="${BENCH_CLIENT:-$build/bench/bench_drive_upload}"
rounds="${BENCH_ROUNDS:-8}"
parallel="${BENCH_PARALLEL:-3}"
cpus="${BENCH_CPUS-0-3}"
tls="$root/tests/support/tls"
pin=()
if [ -n "$cpus" ]; then pin=(taskset -c "$cpus"); fi
export TROVARA_EXTRA_CA_CERTS="$tls/ca.pem" QT_QPA_PLATFORM=offscreen

work="$(mktemp -d /dev/shm/trovara-drive-bench-XXXXXX)"
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Encoded photos do not compress: random bytes stand in for them (in memory-backed /dev/shm).
mkdir -p "$work/multipart" "$work/resumable"
python3 - "$work" <<'PY'
import os, random, sys
rng = random.Random(7)
MiB = 1024 * 1024
for i in range(200):
    for folder, low, high in (("multipart", 2 * MiB, 4 * MiB), ("resumable", 4 * MiB + 4096, 5 * MiB - 4096)):
        with open(os.path.join(sys.argv[1], folder, f"photo-{i:03d}.jpg"), "wb") as f:
            f.write(os.urandom(rng.randint(low, high)))
PY
for path in multipart resumable; do ls "$work/$path"/*.jpg >"$work/$path.list"; done

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
inner="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
user_line=""
if [ "$(id -u)" = 0 ]; then user_line="user root;"; fi
sed -e "s|@USER@|$user_line|" -e "s|@DIR@|$work|g" -e "s|@PORT@|$port|g" -e "s|@INNER@|$inner|g" \
    -e "s|@CERT@|$tls/server.pem|" -e "s|@KEY@|$tls/server.key|" "$root/bench/nginx/drive.conf.in" >"$work/nginx.conf"
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 100); do
  if curl -s -o /dev/null --cacert "$tls/ca.pem" "https://127.0.0.1:$port/drive/v3/files"; then break; fi
  sleep 0.05
done
base="https://127.0.0.1:$port"
fields="fields=id%2Cname%2CmimeType%2CwebViewLink%2Cparents%2CappProperties&supportsAllDrives=true"

# curl's configurations: the transfers, and the queue's other calls (session openings, verifications).
: >"$work/multipart.curl"; : >"$work/resumable.curl"; : >"$work/sessions.curl"; : >"$work/verify.curl"
i=0
while read -r path; do
  i=$((i + 1))
  printf 'url = "%s/upload/drive/v3/files?uploadType=multipart&%s"\nupload-file = "%s"\noutput = "/dev/null"\n' \
    "$base" "$fields" "$path" >>"$work/multipart.curl"
  printf 'url = "%s/drive/v3/files/f%d?fields=id%%2Cname%%2Cparents%%2CwebViewLink&supportsAllDrives=true"\noutput = "/dev/null"\n' \
    "$base" "$i" >>"$work/verify.curl"
done <"$work/multipart.list"
i=0
while read -r path; do
  i=$((i + 1))
  printf 'url = "%s/upload/drive/v3/files?upload_id=curl%d"\nupload-file = "%s"\noutput = "/dev/null"\n' \
    "$base" "$i" "$path" >>"$work/resumable.curl"
  printf 'url = "%s/upload/drive/v3/files?uploadType=resumable&%s"\ndata = "{\\"name\\":\\"%s\\",\\"parents\\":[\\"benchfolder\\"]}"\noutput = "/dev/null"\n' \
    "$base" "$fields" "$(basename "$path")" >>"$work/sessions.curl"
done <"$work/resumable.list"

# One clocked run: appends "label wall cpu" to the results.
clock() {
  local label="$1"; shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "${pin[@]}" "$@" >/dev/null 2>"$work/stderr" \
    || { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
  read -r wall user sys peak <"$work/time"
  echo "$label $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $peak" >>"$work/results"
}
curl_common=(curl -sS --fail --parallel --parallel-immediate --parallel-max "$parallel" --cacert "$tls/ca.pem"
             -H "Authorization: Bearer bench-token" -H "Expect:")
ours() { clock "$1/ours" "$client" --api "$base" --list "$work/$1.list" --parallel "$parallel"; }
theirs() {
  case "$1" in
    multipart) clock multipart/curl "${curl_common[@]}" -X POST -H "Content-Type: multipart/related; boundary=x" -K "$work/multipart.curl" ;;
    resumable) clock resumable/curl "${curl_common[@]}" -H "Content-Type: image/jpeg" -K "$work/resumable.curl" ;;
  esac
}
# The queue's other calls made by curl, each kind on its own: the session openings (resumable) and
# the verifications.
calls() {
  case "$1" in
    sessions) clock calls/sessions "${curl_common[@]}" -H "Content-Type: application/json" \
                -H "X-Upload-Content-Type: image/jpeg" -K "$work/sessions.curl" ;;
    verify) clock calls/verify "${curl_common[@]}" -K "$work/verify.curl" ;;
  esac
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/results"
for path in multipart resumable; do
  ours "$path"; theirs "$path"; : >"$work/results" # warm-up
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then ours "$path"; theirs "$path"; else theirs "$path"; ours "$path"; fi
  done
  mv "$work/results" "$work/results-$path"
done
load_mid="$(cut -d' ' -f1-3 /proc/loadavg)"
# The pieces: start-up alone, the checksums alone, curl making the queue's calls.
: >"$work/empty"
for round in $(seq "$rounds"); do
  clock start/ours "$client" --api "$base" --list "$work/empty"
  clock start/curl curl -sS -o /dev/null "file:///dev/null"
  for path in multipart resumable; do
    clock "$path/checksums" "$client" --checksums --list "$work/$path.list" --parallel "$parallel"
  done
  calls sessions
  calls verify
  # The same queue with its resumable sessions kept in memory, beside one keeping them in the keyring.
  for order in $([ $((round % 2)) = 1 ] && echo "keyring memory" || echo "memory keyring"); do
    clock "resumable/$order" "$client" --api "$base" --list "$work/resumable.list" --parallel "$parallel" \
      $([ "$order" = memory ] && echo --sessions-in-memory)
  done
done
mv "$work/results" "$work/results-pieces"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

cat "$work"/results-* >"$work/all-results"
python3 - "$work/all-results" "$work" "$rounds" "$parallel" "$cpus" "$load_before" "$load_mid" "$load_after" <<'PY'
import os, statistics, sys
results, work, rounds, parallel, cpus, before, mid, after = sys.argv[1:9]
runs = {}
for line in open(results):
    label, wall, cpu, peak = line.split()
    runs.setdefault(label, []).append((float(wall), float(cpu), int(peak)))
def med(label, i):
    return statistics.median(r[i] for r in runs[label])
def pairs(a, b, i):
    # Ratios of the runs taken side by side, then their median and spread.
    ratios = sorted(x[i] / y[i] for x, y in zip(runs[a], runs[b]))
    return statistics.median(ratios), ratios[0], ratios[-1]
size = {p: sum(os.path.getsize(l.strip()) for l in open(f"{work}/{p}.list")) for p in ("multipart", "resumable")}
print(f"Drive uploads, 200 files per path, {parallel} in flight, HTTPS to nginx on 127.0.0.1, medians of {rounds} "
      f"alternated runs" + (f", both clients pinned to CPUs {cpus}" if cpus else "") + "; curl -T from the files")
print(f"{'':24s} {'queue wall':>10s} {'curl wall':>9s} {'ratio (min-max)':>18s}  {'queue cpu':>9s} {'curl cpu':>8s} "
      f"{'ratio (min-max)':>18s}  {'queue peak':>10s}")
for path in ("multipart", "resumable"):
    w, wl, wh = pairs(f"{path}/ours", f"{path}/curl", 0)
    c, cl, ch = pairs(f"{path}/ours", f"{path}/curl", 1)
    print(f"{path + f' ({size[path] / 1e6:.0f} MB)':24s} {med(path + '/ours', 0):9.2f}s {med(path + '/curl', 0):8.2f}s "
          f"{w:6.2f}x ({wl:.2f}-{wh:.2f})  {med(path + '/ours', 1):8.2f}s {med(path + '/curl', 1):7.2f}s "
          f"{c:6.2f}x ({cl:.2f}-{ch:.2f})  {med(path + '/ours', 2) / 1024:8.0f}MB")
sw, sc, cw0, cc0 = med('start/ours', 0), med('start/ours', 1), med('start/curl', 0), med('start/curl', 1)
for path in ("multipart", "resumable"):
    # Net: the transfers alone, without what starting each process costs (the queue loads the program's libraries).
    ow, oc, cw, cc = med(path + '/ours', 0), med(path + '/ours', 1), med(path + '/curl', 0), med(path + '/curl', 1)
    print(f"{path + ', net of start-up':24s} {'':30s}{(ow - sw) / (cw - cw0):6.2f}x {'':31s}{(oc - sc) / (cc - cc0):6.2f}x")
print("goal: wall at most 1.1x, CPU at most 1.3x of curl -T")
print()
print("What the queue's own work costs, each on its own (medians, same pinning; net of start-up):")
print(f"  start-up with no file: queue {sw:.2f}s wall {sc:.2f}s CPU; curl {cw0:.2f}s wall {cc0:.2f}s CPU")
for path in ("multipart", "resumable"):
    cw, cc = med(f"{path}/curl", 0) - cw0, med(f"{path}/curl", 1) - cc0
    hw, hc = med(f"{path}/checksums", 0) - sw, med(f"{path}/checksums", 1) - sc
    print(f"  {path}: MD5 and SHA-256 of every file {hw:.2f}s wall {hc:.2f}s CPU "
          f"({hw / cw:.2f}x curl -T's wall, {hc / cc:.2f}x its CPU, before any overlap with the transfers)")
    calls = [("verifications", "calls/verify")] + ([("session openings", "calls/sessions")] if path == "resumable" else [])
    for name, label in calls:
        kw, kc = med(label, 0) - cw0, med(label, 1) - cc0
        print(f"  {path}: the {name}, 200 made by curl on their own, {kw:.2f}s wall {kc:.2f}s CPU "
              f"({kw / cw:.2f}x curl -T's wall, {kc / cc:.2f}x its CPU)")
print(f"  start-up: {sw - cw0:.2f}s wall {sc - cc0:.2f}s CPU more than curl's "
      + ", ".join(f"({(sw - cw0) / (med(p + '/curl', 0) - cw0):.2f}x and {(sc - cc0) / (med(p + '/curl', 1) - cc0):.2f}x of "
                  f"curl -T's {p})" for p in ("multipart", "resumable")))
kw, kc = pairs("resumable/keyring", "resumable/memory", 0)[0], pairs("resumable/keyring", "resumable/memory", 1)[0]
print(f"  resumable: the sessions kept in the Secret Service rather than in memory "
      f"{med('resumable/keyring', 0) - med('resumable/memory', 0):.2f}s wall "
      f"{med('resumable/keyring', 1) - med('resumable/memory', 1):.2f}s CPU of the queue ({kw:.2f}x and {kc:.2f}x the queue "
      f"keeping them in memory)")
print(f"load average before: {before}, between: {mid}, after: {after}")
PY

# The adaptive limit against a route that allows 8 requests a second, and a resumed upload.
head -120 "$work/multipart.list" >"$work/limited.list"
"$client" --api "$base" --list "$work/limited.list" --adaptive
"$client" --resume
