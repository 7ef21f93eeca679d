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
    for (i = 1; i <= NF; i++) if (index($i, counter) == 1) {
      v = substr($i, length(counter) + 1)
      scale = v ~ /k$/ ? 1000 : (v ~ /M$/ ? 1000000 : 1)
      sub(/[kM]$/, "", v)
      print v * scale
    } }' "$work/ours.txt"
}

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1e6 }'; }
# Median of one column of "wall cpu" lines.
median() { awk -v c="$1" '{ print $c }' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "wall_ms cpu_ms" of one command; the CPU time (user + system) says more on a busy machine.
measure() {
  local tag="$1"
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/time.$tag" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time.$tag"
}
# Four copies of a runner started together: the wall time of all four and the mean CPU time of one.
measure4() {
  local start end
  start=$(now_ms)
  for i in 1 2 3 4; do "$1" "$i" >"$work/m.$i" & done
  wait
  end=$(now_ms)
  cat "$work"/m.[1-4] | awk -v w="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
    '{ cpu += $2 } END { printf "%.1f %.1f\n", w, cpu / NR }'
}
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'; }

magick="$(command -v magick || command -v convert-im6.q16 || command -v convert)"
"$magick" hald:6 "$work/hald.png" # 36 points per axis, the nearest HALD size to a 32-point cube
vips_run() { measure "$1" vipsthumbnail "$photo" -s 4000 -o "$work/vips$1.jpg[Q=82,strip]"; }
magick_run() {
  measure "$1" "$magick" -limit memory 4GiB -limit map 8GiB "$photo" -resize 4000x4000 "$work/hald.png" -hald-clut \
    -quality 82 -strip "$work/magick$1.jpg"
}

echo "== command-line tools, median of $runs runs"
for _ in $(seq "$runs"); do vips_run 0; done >"$work/vips"
for _ in $(seq "$runs"); do measure4 vips_run; done >"$work/vips4"
for _ in $(seq "$runs"); do magick_run 0; done >"$work/magick"
vips_ms=$(median 1 <"$work/vips") vips_cpu=$(median 2 <"$work/vips")
vips4_ms=$(median 1 <"$work/vips4") vips4_cpu=$(median 2 <"$work/vips4")
magick_ms=$(median 1 <"$work/magick") magick_cpu=$(median 2 <"$work/magick")
vips_peak=$(peak_mb vipsthumbnail "$photo" -s 4000 -o "$work/peak.jpg[Q=82,strip]")
magick_peak=$(peak_mb "$magick" -limit memory 4GiB -limit map 8GiB "$photo" -resize 4000x4000 "$work/hald.png" \
  -hald-clut -quality 82 -strip "$work/peak2.jpg")

ours=$(ours_ms BM_FullPipeline) ours_cpu=$(ours_counter BM_FullPipeline cpu_ms_per_photo)
ours4=$(ours_ms BM_FullPipelineFourAtOnce) ours4_cpu=$(ours_counter BM_FullPipelineFourAtOnce cpu_ms_per_photo)
ours_peak=$(ours_counter BM_FullPipeline peak_MB_per_photo)
ours4_peak=$(ours_counter BM_FullPipelineFourAtOnce peak_MB_per_photo)

awk -v o="$ours" -v oc="$ours_cpu" -v o4="$ours4" -v o4c="$ours4_cpu" -v v="$vips_ms" -v vc="$vips_cpu" \
  -v v4="$vips4_ms" -v v4c="$vips4_cpu" -v m="$magick_ms" -v mc="$magick_cpu" \
  -v op="$ours_peak" -v o4p="$ours4_peak" -v vp="$vips_peak" -v mp="$magick_peak" 'BEGIN {
  printf "%-58s %9s %9s\n", "", "wall ms", "CPU ms"
  printf "%-58s %9.1f %9.1f\n", "ours: decode, resize, develop, cube, watermark, encode", o, oc
  printf "%-58s %9.1f %9.1f\n", "ours: four photos at once (wall for four, CPU per photo)", o4, o4c
  printf "%-58s %9.1f %9.1f\n", "vipsthumbnail: decode, resize, encode", v, vc
  printf "%-58s %9.1f %9.1f\n", "vipsthumbnail: four at once", v4, v4c
  printf "%-58s %9.1f %9.1f\n", "ImageMagick: decode, resize, HALD LUT, encode", m, mc
  printf "\n%-30s %9s %9s\n", "", "wall", "CPU"
  printf "%-30s %9.2f %9.2f   (goal at most 1.5)\n", "ours / vipsthumbnail", o / v, oc / vc
  printf "%-30s %9.2f %9.2f\n", "ours / vipsthumbnail, four", o4 / v4, o4c / v4c
  printf "%-30s %9.2f %9.2f   (goal at least 2)\n", "ImageMagick / ours", m / o, mc / oc
  printf "peak memory per photo (MB): ours %.0f (four at once: %.0f each), vipsthumbnail %s, ImageMagick %s   (goal under 300)\n", op, o4p, vp, mp
}'
