#!/usr/bin/env bash
# Resident memory of the marketplace upload: 200 photos of 24 MP (made once, in memory-backed
# /dev/shm). First the photo preparation alone as a whole process at 1, 2, 4, 6 and 8 photos in
# flight (its peak resident memory by parallelism), then at four the folder several times over in one
# process (memory after each pass: flat once warm, or something is kept), then the sandbox upload
# driver sending the folder through the upload queue to the fake marketplace (the queue's own
# parallelism, starting at four), its resident memory sampled every half second.
#   BENCH_PHOTOS  number of photos (default 200)
#   BENCH_CPUS    processors the clients are pinned to (default none)
#   BENCH_CYCLES  passes over the folder in one process, to see memory stay flat (default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
if [ -z "${TROVARA_BENCH_KEYRING:-}" ]; then
  export TROVARA_BENCH_KEYRING=1
  exec dbus-run-session -- "$root/scripts/lib/with-keyring" "$0" "$@"
fi
"$root/scripts/lib/build" --target bench_upload_memory trovara-fakepeers trovara-upload-folder >/dev/null
client="$build/bench/bench_upload_memory"
count="${BENCH_PHOTOS:-200}"
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then pin=(taskset -c "$BENCH_CPUS"); fi
export QT_QPA_PLATFORM=offscreen

photos="$(mktemp -d /dev/shm/trovara-upload-memory-XXXXXX)"
work="$(mktemp -d /tmp/trovara-upload-memory-XXXXXX)"
peers=""
cleanup() {
  if [ -n "$peers" ]; then kill "$peers" 2>/dev/null || true; wait "$peers" 2>/dev/null || true; fi
  rm -rf "$photos" "$work"
}
trap cleanup EXIT

"$client" --make "$photos" "$count"
echo "$count photos of 6000 x 4000, $(du -sm "$photos" | cut -f1) MB; load average $(cut -d' ' -f1-3 /proc/loadavg)"

echo "Photo preparation alone (1440 px, quality 82), whole process:"
for parallel in 1 2 4 6 8; do
  /usr/bin/time -f "%e %M" -o "$work/time" "${pin[@]}" "$client" --prepare "$photos" --parallel "$parallel" >"$work/out"
  read -r wall peak <"$work/time"
  printf '  %d in flight: peak %4d MB, %6.1f s  (%s)\n' "$parallel" $((peak / 1024)) "$wall" "$(cat "$work/out")"
done

cycles="${BENCH_CYCLES:-5}"
echo "Photo preparation, 4 in flight, the folder $cycles times over in one process (resident after each pass):"
"${pin[@]}" "$client" --prepare "$photos" --parallel 4 --cycles "$cycles" | sed 's/^/  /'

# The sandbox upload: the fake peers in a process of their own, the driver clocked and sampled, on
# a home of its own (the upload records of an earlier run would make every photo a duplicate).
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
mkdir -p "$HOME"
"$build/tests/trovara-fakepeers" >"$work/peers.env" &
peers=$!
for _ in $(seq 100); do
  grep -q '^# sign in as ' "$work/peers.env" && break
  sleep 0.1
done
set -a
# shellcheck disable=SC1090
. <(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$work/peers.env")
set +a
credentials="$(sed -n 's/^# sign in as //p' "$work/peers.env")"
"${pin[@]}" "$build/tests/trovara-upload-folder" "$photos" "${credentials% / *}" "${credentials#* / }" >"$work/upload.out" 2>&1 &
driver=$!
start=$(date +%s.%N)
peak=0
: >"$work/samples"
while kill -0 "$driver" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$driver/status" 2>/dev/null || echo 0)
  [ "${rss:-0}" -gt "$peak" ] && peak=$rss
  echo "$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }') $rss" >>"$work/samples"
  sleep 0.5
done
wait "$driver" || { tail -5 "$work/upload.out" >&2; echo "the sandbox upload failed" >&2; exit 1; }
elapsed=$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
echo "Sandbox upload of the folder to the fake marketplace: $(grep -c ' Selesai \| Berhasil \|Completed' "$work/upload.out" || true) lines done, ${elapsed} s, peak resident ${peak} MB"
echo "  resident MB every ~5 s: $(awk 'NR % 10 == 1 { printf "%s ", $2 }' "$work/samples")"
tail -1 "$work/upload.out"
echo "goal: at most 450 MB with four in flight; load average $(cut -d' ' -f1-3 /proc/loadavg)"
