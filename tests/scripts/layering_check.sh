#!/usr/bin/env bash
# Fails when an include runs up the order of areas. A core area may include itself and the areas before
# it in `order`; src/core never includes src/gui, src/app, Qt Widgets or Qt WebEngine; src/gui never
# includes src/app. Every violation is printed as file:line: include — reason.
#   layering_check.sh <src dir> <Qt headers dir>   checks a tree
#   layering_check.sh --self-test                  checks the check on a small tree with known faults
set -u
order=(common imaging lumora session update upload camera drive hires bib runner dashboard)

check() {
  local src="$1" qt="$2"
  # Header names of the widget and web-engine modules, as <QWidget>, <qwidget.h> or <QtWidgets/...>;
  # names QtGui or QtCore also have (QAction moved to QtGui) stay allowed.
  local forbidden
  forbidden="$(comm -23 <(find "$qt"/QtWidgets "$qt"/QtWebEngine* -maxdepth 1 -type f -printf '%f\n' 2>/dev/null | sort -u) \
    <(find "$qt"/QtGui "$qt"/QtCore -maxdepth 1 -type f -printf '%f\n' 2>/dev/null | sort -u))"
  if [ -z "$forbidden" ]; then
    echo "layering: no Qt Widgets headers under $qt" >&2
    return 2
  fi
  (cd "$src/.." && grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' src) |
    awk -v order="${order[*]}" -v forbidden="$forbidden" '
      BEGIN {
        n = split(order, names, " ")
        for (i = 1; i <= n; i++) rank[names[i]] = i
        m = split(forbidden, f, "\n")
        for (i = 1; i <= m; i++) banned[f[i]] = 1
        bad = 0
      }
      function report(why) { print location ": " text " — " why; bad++ }
      {
        # "src/core/upload/x.cpp:12:#include ..." (paths hold no colon)
        split($0, parts, ":")
        file = parts[1]; line = parts[2]
        text = substr($0, length(file) + length(line) + 3)
        sub(/^[[:space:]]+/, "", text)
        location = file ":" line
        split(file, p, "/")
        kind = p[2]; area = p[3]
        target = text
        sub(/^#[[:space:]]*include[[:space:]]*/, "", target)
        quoted = substr(target, 1, 1) == "\""
        sub(/^["<]/, "", target)
        sub(/[">].*$/, "", target)
        split(target, t, "/")
        if (kind == "core") {
          if (!(area in rank)) { report("area " area " has no place in the order of areas"); next }
          if (quoted && t[1] == "core" && !(t[2] in rank)) report("area " t[2] " has no place in the order of areas")
          else if (quoted && t[1] == "core" && rank[t[2]] > rank[area]) report("core/" area " may not include the later area core/" t[2])
          else if (quoted && (t[1] == "gui" || t[1] == "app")) report("src/core may not include src/" t[1])
          else if (!quoted && (t[1] == "QtWidgets" || t[1] ~ /^QtWebEngine/ || (target in banned)))
            report("src/core may not include Qt Widgets or WebEngine")
        } else if (kind == "gui" && quoted && t[1] == "app") {
          report("src/gui may not include src/app")
        }
      }
      END { exit bad > 0 }'
}

self_test() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/qt/QtWidgets" "$work/qt/QtWebEngineCore" "$work/qt/QtGui"
  touch "$work/qt/QtWidgets/QWidget" "$work/qt/QtWidgets/qwidget.h" "$work/qt/QtWebEngineCore/QWebEnginePage" \
    "$work/qt/QtGui/QImage"
  put() { mkdir -p "$(dirname "$work/$1")"; printf '%s\n' "${@:2}" >"$work/$1"; }
  put src/core/common/a.h '#pragma once' '#include "core/imaging/x.h"' '#include <QString>'
  put src/core/upload/b.cpp '#include "core/upload/b.h"' '#include "core/lumora/y.h"' '#include "core/drive/z.h"' \
    '#include <QWidget>' '#include <QtWebEngineCore/QWebEnginePage>' '#include "gui/shell/v.h"' '#include <QImage>' \
    '  #  include "core/runner/w.h"' '#include "local.h"'
  put src/core/upload/c.cpp '#include <qwidget.h>' '#include "core/common/a.h"'
  put src/core/newarea/d.h '#include "core/common/a.h"'
  put src/core/camera/e.cpp '#include "core/somewhere/f.h"'
  put src/gui/shell/v.cpp '#include "app/qj_trovara_app_coordinator.h"' '#include "core/runner/w.h"' '#include <QWidget>'
  put src/app/main.cpp '#include "gui/shell/v.h"' '#include "core/dashboard/u.h"'

  local out expected
  out="$(check "$work/src" "$work/qt" | sed 's/ — .*//' | sort)"
  expected="$(printf '%s\n' \
    'src/app/main.cpp' \
    'src/core/camera/e.cpp:1: #include "core/somewhere/f.h"' \
    'src/core/common/a.h:2: #include "core/imaging/x.h"' \
    'src/core/newarea/d.h:1: #include "core/common/a.h"' \
    'src/core/upload/b.cpp:3: #include "core/drive/z.h"' \
    'src/core/upload/b.cpp:4: #include <QWidget>' \
    'src/core/upload/b.cpp:5: #include <QtWebEngineCore/QWebEnginePage>' \
    'src/core/upload/b.cpp:6: #include "gui/shell/v.h"' \
    'src/core/upload/b.cpp:8: #  include "core/runner/w.h"' \
    'src/core/upload/c.cpp:1: #include <qwidget.h>' \
    'src/gui/shell/v.cpp:1: #include "app/qj_trovara_app_coordinator.h"' | grep -v '^src/app/' | sort)"
  if [ "$out" != "$expected" ]; then
    echo "layering self-test: the check reported" >&2
    echo "$out" >&2
    echo "instead of" >&2
    echo "$expected" >&2
    return 1
  fi
  # A tree without faults passes.
  rm -rf "$work/src"
  put src/core/upload/b.cpp '#include "core/lumora/y.h"' '#include <QImage>'
  put src/gui/shell/v.cpp '#include "core/runner/w.h"' '#include <QWidget>'
  check "$work/src" "$work/qt" || { echo "layering self-test: a clean tree failed" >&2; return 1; }
  echo "layering self-test: ok"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  check "${1:?src dir}" "${2:?Qt headers dir}" && echo "layering: no include runs up the order of areas"
fi
