#!/usr/bin/env bash
# Runs scripts/setup against stand-ins for dpkg-query, dpkg, apt-get, sudo and npm, so a fresh machine's
# first run is tested on every machine: nothing known to dpkg, packages removed but remembered,
# everything installed, and apt failing.
set -u
setup="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# $1: what dpkg-query answers per package ("unknown", "config-files" or "installed");
# $2: apt-get's exit status.
run_case() {
  local dpkg_mode="$1" apt_status="$2"
  rm -rf "$work/bin" "$work/apt.log" "$work/out"
  mkdir -p "$work/bin"
  cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
mode="$dpkg_mode"
for a in "\$@"; do
  case "\$a" in
    -*) ;;
    *) case "\$mode" in
         unknown) echo "dpkg-query: no packages found matching \$a" >&2 ;;
         config-files) echo "\$a deinstall ok config-files" ;;
         installed) echo "\$a install ok installed" ;;
       esac ;;
  esac
done
[ "\$mode" = unknown ] && exit 1
exit 0
STUB
  printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg"
  printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\nexit %s\n' "$work" "$apt_status" >"$work/bin/apt-get"
  printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
  chmod +x "$work/bin"/*
  PATH="$work/bin:$PATH" timeout 60 bash "$setup" >"$work/out" 2>&1
  echo $?
}

fail() { echo "FAIL: $*"; sed 's/^/    /' "$work/out"; failures=$((failures + 1)); }

for mode in unknown config-files; do
  rc=$(run_case "$mode" 0)
  installs=$(grep -c '^install' "$work/apt.log" 2>/dev/null || true)
  if [ "$rc" != 0 ]; then fail "$mode: setup exited $rc"; fi
  if [ "$installs" != 1 ]; then fail "$mode: expected one apt-get install call, saw ${installs:-0}"; fi
  if ! grep -q '^install .*qt6-base-dev' "$work/apt.log" 2>/dev/null; then fail "$mode: install call does not name the missing packages"; fi
done

rc=$(run_case installed 0)
if [ "$rc" != 0 ]; then fail "installed: setup exited $rc"; fi
if [ -s "$work/apt.log" ]; then fail "installed: apt-get was called: $(cat "$work/apt.log")"; fi

rc=$(run_case unknown 100)
if [ "$rc" = 0 ]; then fail "apt failing: setup exited 0"; fi
if ! grep -q '^setup: .*qt6-base-dev' "$work/out"; then fail "apt failing: no message naming what is missing"; fi

if [ "$failures" = 0 ]; then echo "setup guard: all cases passed"; fi
exit "$failures"
