#!/usr/bin/env bash
# Times the preparation of one upload photo as whole processes against vipsthumbnail, on the same
# generated 24-megapixel JPEG, upright and with EXIF orientation 6:
#   ours: decode, resize to 4000 px, develop settings with a 32-point cube in one pass, text
#         watermark, JPEG at quality 82, MD5 (the upload protocol's own code)
#   vipsthumbnail: decode, resize to 4000 px, JPEG at quality 82 (the floor)
# The figure is the marginal photo in a warm process: each tool runs once with 1 photo and once with
# 5 in one process, and (T5 − T1) / 4 is what one more photo costs, wall and CPU (user + system).
# Commands alternate within every round, so a busy machine weighs on both alike; the medians over
# the rounds and their ratios are printed with the load average. Peak memory is the largest resident
# size of the five-photo process (one photo in flight at a time).
# Both run pinned to the same processors (PIN, default 0-2, as taskset reads it; PIN= turns it off).
# Usage: bench/imaging_compare.sh [rounds]   (default 7); IMAGEMAGICK=1 adds ImageMagick's time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
rounds="${1:-7}"
"$root/scripts/lib/build" --target bench_imaging_pipeline >/dev/null
bench="$build/bench/bench_imaging_pipeline"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen TROVARA_BENCH_DIR="$work"

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== in process (bench_imaging_pipeline): one photo, its steps, four at once"
"$bench" --benchmark_counters_tabular=false 2>/dev/null

for i in 1 2 3 4 5; do
  ln -sf "$work/photo.jpg" "$work/up$i.jpg"
  ln -sf "$work/photo6.jpg" "$work/rot$i.jpg"
done

# One small script per command, so that /usr/bin/time times the whole process.
command_for() { # tool orientation count
  local tool="$1" orient="$2" n="$3" file files=""
  file=photo.jpg
  [ "$orient" = rot ] && file=photo6.jpg
  for i in $(seq "$n"); do files="$files $work/$orient$i.jpg"; done
  case "$tool" in
    ours) printf '#!/bin/sh\nTROVARA_BENCH_PHOTOS=%s TROVARA_BENCH_PHOTO=%s exec "%s"\n' "$n" "$file" "$bench" ;;
    vips) printf '#!/bin/sh\nexec vipsthumbnail%s -s 4000 -o "%%s-out.jpg[Q=82,strip]"\n' "$files" ;;
  esac
}
for tool in ours vips; do
  for orient in up rot; do
    for n in 1 5; do
      command_for "$tool" "$orient" "$n" >"$work/$tool-$orient-$n"
      chmod +x "$work/$tool-$orient-$n"
    done
  done
done

pin="${PIN-0-2}"
pinned=()
[ -n "$pin" ] && command -v taskset >/dev/null && pinned=(taskset -c "$pin")

# "wall_s cpu_s peak_MB" of one whole process.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "${pinned[@]}" "$1" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$work/time"
}

echo
echo "== whole processes, $rounds rounds, commands alternated${pin:+, on processors $pin}"
for _ in $(seq "$rounds"); do
  for orient in up rot; do
    # ours and vipsthumbnail back to back at each size, so each round's pair saw the same machine
    ours1="$(measure "$work/ours-$orient-1")"
    vips1="$(measure "$work/vips-$orient-1")"
    ours5="$(measure "$work/ours-$orient-5")"
    vips5="$(measure "$work/vips-$orient-5")"
    # the marginal photo of this round: (T5 − T1) / 4, and the five-photo process's peak
    for tool in ours vips; do
      [ "$tool" = ours ] && pair="$ours1 $ours5" || pair="$vips1 $vips5"
      echo "$pair" | awk '{ printf "%.4f %.4f %s\n", ($4 - $1) / 4, ($5 - $2) / 4, $6 }' >>"$work/$tool-$orient.times"
    done
    # and this round's ratios, wall and CPU
    paste "$work/ours-$orient.times" "$work/vips-$orient.times" | tail -1 |
      awk '{ printf "%.4f %.4f\n", $1 / $4, $2 / $5 }' >>"$work/ratio-$orient.times"
  done
done

median() { awk -v c="$1" '{ print $c }' "$2" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m() { median "$3" "$work/$1-$2.times"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf "\n%-36s %9s %9s %9s\n" "marginal photo (median)" "wall s" "CPU s" "peak MB"
for orient in up rot; do
  label=upright
  [ "$orient" = rot ] && label="orientation 6"
  printf "%-36s %9.3f %9.3f %9s\n" "ours, $label" "$(m ours $orient 1)" "$(m ours $orient 2)" "$(m ours $orient 3)"
  printf "%-36s %9.3f %9.3f %9s\n" "vipsthumbnail, $label" "$(m vips $orient 1)" "$(m vips $orient 2)" "$(m vips $orient 3)"
done

echo
printf "%-36s %6s %6s\n" "ours / vipsthumbnail, median of rounds" "wall" "CPU"
printf "%-36s %6.2f %6.2f   (goal: wall at most 1.3, CPU at most 1.4)\n" "upright" \
  "$(median 1 "$work/ratio-up.times")" "$(median 2 "$work/ratio-up.times")"
printf "%-36s %6.2f %6.2f   (goal: at most 1.35)\n" "orientation 6" \
  "$(median 1 "$work/ratio-rot.times")" "$(median 2 "$work/ratio-rot.times")"
ours_extra="$(awk -v a="$(m ours rot 2)" -v b="$(m ours up 2)" 'BEGIN { printf "%.3f", a - b }')"
vips_extra="$(awk -v a="$(m vips rot 2)" -v b="$(m vips up 2)" 'BEGIN { printf "%.3f", a - b }')"
echo "CPU the rotation adds: ours +${ours_extra} s, vipsthumbnail +${vips_extra} s"

if [ "${IMAGEMAGICK:-0}" = 1 ]; then
  magick="$(command -v magick || command -v convert-im6.q16 || command -v convert)"
  "$magick" hald:6 "$work/hald.png" # 36 points per axis, the nearest HALD size to a 32-point cube
  printf '#!/bin/sh\nexec "%s" -limit memory 4GiB -limit map 8GiB "%s" -resize 4000x4000 "%s" -hald-clut -quality 82 -strip "%s"\n' \
    "$magick" "$work/photo.jpg" "$work/hald.png" "$work/magick.jpg" >"$work/magick"
  chmod +x "$work/magick"
  for _ in $(seq "$rounds"); do
    measure "$work/magick" >>"$work/magick.times"
    measure "$work/ours-up-1" >>"$work/ours1.times"
  done
  echo "ImageMagick / ours, one photo per process: wall $(ratio "$(median 1 "$work/magick.times")" "$(median 1 "$work/ours1.times")")," \
    "CPU $(ratio "$(median 2 "$work/magick.times")" "$(median 2 "$work/ours1.times")")"
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
