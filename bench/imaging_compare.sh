#!/usr/bin/env bash
# Runs the imaging pipeline benchmark, then times the same work as whole processes on the same
# generated 24-megapixel JPEG, tool after tool in each round so that a busy machine weighs on all alike:
#   ours (decode, resize, develop chain, cube, watermark, encode)
#   vipsthumbnail (decode, resize, encode only)
#   ImageMagick (decode, resize, LUT, encode)
# four photos per run, one after another and four at once, with wall and CPU time (user + system) per
# photo and peak memory, and prints the ratios. Usage: bench/imaging_compare.sh [rounds]   (default 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
runs="${1:-5}"
"$root/scripts/lib/build" --target bench_imaging_pipeline >/dev/null
bench="$build/bench/bench_imaging_pipeline"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen TROVARA_BENCH_DIR="$work"

echo "== our pipeline and its steps, in process (bench_imaging_pipeline)"
"$bench" --benchmark_counters_tabular=false 2>/dev/null
photo="$work/photo.jpg"

magick="$(command -v magick || command -v convert-im6.q16 || command -v convert)"
"$magick" hald:6 "$work/hald.png" # 36 points per axis, the nearest HALD size to a 32-point cube

# Each tool as a small script of its own, so that /usr/bin/time can start it. A run is four photos:
# one after another in one process (ours, vipsthumbnail), or four processes (ImageMagick, which takes
# one photo per call); "four at once" is four side by side (ours: four threads, vipsthumbnail: four
# processes).
for i in 1 2 3 4; do ln -sf "$photo" "$work/photo$i.jpg"; done
cat >"$work/ours" <<RUN
#!/bin/sh
TROVARA_BENCH_PHOTOS=4 exec "$bench"
RUN
cat >"$work/vips" <<RUN
#!/bin/sh
exec vipsthumbnail "$work"/photo[1-4].jpg -s 4000 -o "%s-out.jpg[Q=82,strip]"
RUN
cat >"$work/magick" <<RUN
#!/bin/sh
for i in 1 2 3 4; do
  "$magick" -limit memory 4GiB -limit map 8GiB "$photo" -resize 4000x4000 "$work/hald.png" -hald-clut \
    -quality 82 -strip "$work/magick\$i.jpg" || exit 1
done
RUN
cat >"$work/ours4" <<RUN
#!/bin/sh
TROVARA_BENCH_PHOTOS=4 TROVARA_BENCH_AT_ONCE=4 exec "$bench"
RUN
cat >"$work/vips4" <<RUN
#!/bin/sh
for i in 1 2 3 4; do vipsthumbnail "$work/photo\$i.jpg" -s 4000 -o "%s-four.jpg[Q=82,strip]" & done
wait
RUN
chmod +x "$work"/ours "$work"/vips "$work"/magick "$work"/ours4 "$work"/vips4

# "wall_ms cpu_ms peak_MB" of one run of four photos, per photo.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$1" >/dev/null 2>&1
  awk '{ printf "%.1f %.1f %.0f\n", $1 * 1000 / 4, ($2 + $3) * 1000 / 4, $4 / 1024 }' "$work/time"
}
median() { awk -v c="$1" '{ print $c }' "$2" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== whole processes, in turn, median of $runs runs of four photos each"
for _ in $(seq "$runs"); do
  for tool in ours vips magick ours4 vips4; do measure "$work/$tool" >>"$work/$tool.times"; done
done

report() { printf "%-58s %9.1f %9.1f %8s\n" "$1" "$(median 1 "$work/$2.times")" "$(median 2 "$work/$2.times")" "$3"; }
printf "%-58s %9s %9s %8s\n" "per photo" "wall ms" "CPU ms" "peak MB"
report "ours: decode, resize, develop, cube, watermark, encode" ours "$(median 3 "$work/ours.times")"
report "vipsthumbnail: decode, resize, encode" vips "$(median 3 "$work/vips.times")"
report "ImageMagick: decode, resize, HALD LUT, encode" magick "$(median 3 "$work/magick.times")"
report "ours: four at once" ours4 "-"
report "vipsthumbnail: four at once" vips4 "-"

ratio() { awk -v a="$(median "$3" "$work/$1.times")" -v b="$(median "$3" "$work/$2.times")" 'BEGIN { printf "%.2f", a / b }'; }
echo
printf "%-34s %6s %6s\n" "" "wall" "CPU"
printf "%-34s %6s %6s   (goal at most 1.5)\n" "ours / vipsthumbnail" "$(ratio ours vips 1)" "$(ratio ours vips 2)"
printf "%-34s %6s %6s\n" "ours / vipsthumbnail, four at once" "$(ratio ours4 vips4 1)" "$(ratio ours4 vips4 2)"
printf "%-34s %6s %6s   (goal at least 2)\n" "ImageMagick / ours" "$(ratio magick ours 1)" "$(ratio magick ours 2)"
echo "Peak memory: the bench's peak_MB_per_photo counters above (goal under 300 MB per photo in flight)."
