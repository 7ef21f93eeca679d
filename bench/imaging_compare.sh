#!/usr/bin/env bash
# Runs the imaging pipeline benchmark, then the same work with the command-line tools on the same
# generated 24-megapixel JPEG, and prints the ratios:
#   ours (decode, resize, develop chain, cube, watermark, encode) / vipsthumbnail (resize and encode only)
#   ImageMagick (resize, LUT, encode) / ours
# and the peak memory of each. Usage: bench/imaging_compare.sh [runs]   (default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
runs="${1:-5}"
"$root/scripts/lib/build" --target bench_imaging_pipeline >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen TROVARA_BENCH_DIR="$work"

echo "== our pipeline (bench_imaging_pipeline)"
"$build/bench/bench_imaging_pipeline" --benchmark_counters_tabular=false 2>/dev/null | tee "$work/ours.txt"
photo="$work/photo.jpg"

# The real time (milliseconds) and the counters of one benchmark, from the console table.
ours_ms() { awk -v name="$1/" 'index($1, name) == 1 && $3 == "ms" { print $2 }' "$work/ours.txt"; }
ours_counter() {
  awk -v name="$1/" -v counter="$2=" 'index($1, name) == 1 {
    for (i = 1; i <= NF; i++) if (index($i, counter) == 1) print substr($i, length(counter) + 1) }' "$work/ours.txt"
}

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall time of one command, in milliseconds.
time_ms() {
  local start end
  start=$(now_ms)
  "$@" >/dev/null 2>&1
  end=$(now_ms)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }'
}
# Wall time of four copies of a command started together.
time4_ms() {
  local start end
  start=$(now_ms)
  for i in 1 2 3 4; do "$@" "$i" >/dev/null 2>&1 & done
  wait
  end=$(now_ms)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }'
}
peak_mb() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'
  else
    echo "?"
  fi
}

vips_once() { vipsthumbnail "$photo" -s 4000 -o "$work/vips${1:-}.jpg[Q=82,strip]"; }
magick="$(command -v magick || command -v convert-im6.q16 || command -v convert)"
"$magick" hald:6 "$work/hald.png" # 36 points per axis, the nearest HALD size to a 32-point cube
magick_once() {
  "$magick" -limit memory 4GiB -limit map 8GiB "$photo" -resize 4000x4000 "$work/hald.png" -hald-clut \
    -quality 82 -strip "$work/magick${1:-}.jpg"
}

echo "== command-line tools, median of $runs runs"
vips_ms=$(for _ in $(seq "$runs"); do time_ms vips_once; done | median)
vips4_ms=$(for _ in $(seq "$runs"); do time4_ms vips_once; done | median)
magick_ms=$(for _ in $(seq "$runs"); do time_ms magick_once; done | median)
vips_peak=$(peak_mb vipsthumbnail "$photo" -s 4000 -o "$work/peak.jpg[Q=82,strip]")
magick_peak=$(peak_mb "$magick" -limit memory 4GiB -limit map 8GiB "$photo" -resize 4000x4000 "$work/hald.png" \
  -hald-clut -quality 82 -strip "$work/peak2.jpg")

ours=$(ours_ms BM_FullPipeline)
ours4=$(ours_ms BM_FullPipelineFourAtOnce)
ours_peak=$(ours_counter BM_FullPipeline peak_MB_per_photo)
ours4_peak=$(ours_counter BM_FullPipelineFourAtOnce peak_MB_per_photo)

awk -v o="$ours" -v o4="$ours4" -v v="$vips_ms" -v v4="$vips4_ms" -v m="$magick_ms" \
  -v op="$ours_peak" -v o4p="$ours4_peak" -v vp="$vips_peak" -v mp="$magick_peak" 'BEGIN {
  printf "%-58s %9s\n", "", "ms"
  printf "%-58s %9.1f\n", "ours: decode, resize, develop, cube, watermark, encode", o
  printf "%-58s %9.1f\n", "ours: four photos at once", o4
  printf "%-58s %9.1f\n", "vipsthumbnail: decode, resize, encode", v
  printf "%-58s %9.1f\n", "vipsthumbnail: four at once", v4
  printf "%-58s %9.1f\n", "ImageMagick: decode, resize, HALD LUT, encode", m
  printf "\n"
  printf "ours / vipsthumbnail          %5.2f   (goal at most 1.5)\n", o / v
  printf "ours / vipsthumbnail, four    %5.2f\n", o4 / v4
  printf "ImageMagick / ours            %5.2f   (goal at least 2)\n", m / o
  printf "peak memory per photo (MB)    ours %.0f (four at once: %.0f each), vipsthumbnail %s, ImageMagick %s   (goal under 300)\n", op, o4p, vp, mp
}'
