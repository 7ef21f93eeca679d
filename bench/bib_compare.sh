#!/usr/bin/env bash
# Race-bib recognition: our engine against the tesseract command line on the same drawn race photos
# (3000 x 2000 JPEGs: bibs on cards and shirts from 5 % of the width up, anywhere including the
# centre, tilted up to 10 degrees, plain, busy and dark backgrounds, noise, blur, two runners,
# letters with digits, banners with the race's date, hands and arms over outer digits and forearms
# across corners; a bib with a digit hidden is not to be read), as whole processes, alternated round by round
# so that a busy machine weighs on all alike:
#   ours   bench_bib_recognition engine: one process reads every photo (model loaded once)
#   cli    one `tesseract <photo> <out> --psm 11` process per photo, as a user runs it
#   cli1   the same with OMP_THREAD_LIMIT=1 (its OpenMP threads spin on a busy machine)
#   list   one tesseract process over a list of all photos, OMP_THREAD_LIMIT=1 (time only: it writes
#          one text for all photos; it reads as cli1 does)
# Prints wall and CPU time per photo and the ratios, then recall (bibs among the certain numbers),
# wrong numbers (certain numbers printed nowhere on the photo) and time per photo of ours and of the
# command, scored by the same rules, and the load average.
# Usage: bench/bib_compare.sh [rounds] [photos] [seed]   (default 3 rounds of 40 photos, seed 2026)
# On a heavily loaded machine the plain command's OpenMP threads spin for minutes per photo;
# TROVARA_BENCH_CLI_DEFAULT=0 leaves that variant out (the ratio is then taken against "cli1").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TROVARA_BUILD_DIR:-$root/build}"
rounds="${1:-3}"
count="${2:-40}"
seed="${3:-2026}"
"$root/scripts/lib/build" --target bench_bib_recognition >/dev/null
bench="$build/bench/bench_bib_recognition"
command -v tesseract >/dev/null || { echo "tesseract is not installed (scripts/setup installs it)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
photos="$work/photos"
"$bench" generate "$photos" "$count" "$seed" 2>/dev/null
ls "$photos"/*.jpg >"$work/list.txt"

cat >"$work/ours" <<RUN
#!/bin/sh
exec "$bench" engine "$photos" >"$work/ours.out" 2>/dev/null
RUN
cat >"$work/cli" <<RUN
#!/bin/sh
mkdir -p "$work/cli.txt"
for f in "$photos"/*.jpg; do
  tesseract "\$f" "$work/cli.txt/\$(basename "\$f" .jpg)" --psm 11 >/dev/null 2>&1 || exit 1
done
RUN
cat >"$work/cli1" <<RUN
#!/bin/sh
mkdir -p "$work/cli1.txt"
for f in "$photos"/*.jpg; do
  OMP_THREAD_LIMIT=1 tesseract "\$f" "$work/cli1.txt/\$(basename "\$f" .jpg)" --psm 11 >/dev/null 2>&1 || exit 1
done
RUN
cat >"$work/list" <<RUN
#!/bin/sh
OMP_THREAD_LIMIT=1 exec tesseract "$work/list.txt" "$work/list.out" --psm 11 >/dev/null 2>&1
RUN
chmod +x "$work"/ours "$work"/cli "$work"/cli1 "$work"/list

tools=(ours cli cli1 list)
base=cli
if [ "${TROVARA_BENCH_CLI_DEFAULT:-1}" = 0 ]; then tools=(ours cli1 list); base=cli1; fi
declare -A wall cpu
for t in "${tools[@]}"; do wall[$t]=""; cpu[$t]=""; done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
  # Rotate the order each round.
  n=${#tools[@]}
  order=("${tools[@]:r%n}" "${tools[@]:0:r%n}")
  for t in "${order[@]}"; do
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$work/$t"
    read -r e u s <"$work/time"
    wall[$t]+="$e "
    cpu[$t]+="$(echo "$u + $s" | bc) "
  done
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
ms_per_photo() { echo "$(echo "${wall[$1]}" | median) * 1000 / $count" | bc -l; }
printf "\n%-16s %12s %12s %10s %14s\n" "" "wall/photo" "cpu/photo" "photos/s" "vs $base"
w_base="$(echo "${wall[$base]}" | median)"
for t in "${tools[@]}"; do
  w="$(echo "${wall[$t]}" | median)"
  c="$(echo "${cpu[$t]}" | median)"
  printf "%-16s %10.0f ms %10.0f ms %10.2f %13.2fx\n" "$t" "$(echo "$w * 1000 / $count" | bc -l)" \
    "$(echo "$c * 1000 / $count" | bc -l)" "$(echo "$count / $w" | bc -l)" "$(echo "$w_base / $w" | bc -l)"
done
echo "(medians of $rounds rounds of $count photos; the ratio is $base's wall time over each one's)"
echo
echo "reading ($count photos, seed $seed; ms/photo is the whole-process median above):"
grep -v '^(' "$work/ours.out" | sed "s/ [0-9]* ms\/photo/ $(printf '%.0f' "$(ms_per_photo ours)") ms\/photo/"
if [ -d "$work/cli.txt" ]; then
  TROVARA_BENCH_MS="$(ms_per_photo cli)" "$bench" score "$photos" "$work/cli.txt" "tesseract --psm 11" 2>/dev/null
fi
TROVARA_BENCH_MS="$(ms_per_photo cli1)" "$bench" score "$photos" "$work/cli1.txt" "tesseract (omp 1)" 2>/dev/null
