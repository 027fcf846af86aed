#!/usr/bin/env bash
# Makes docs/main-window.png, docs/detail-window.png, docs/project-tree.png,
# docs/change-history.png, docs/report-window.png, docs/crosstab-window.png
# and docs/chart-window.png, the pictures of the main window, the detail
# window, the project tree, the change history window, the "Detail" report
# window, the crosstab window and the chart window in the README:
# builds KestaInit and KestaShot, makes a fresh demo database with 2000 work
# requests in a temporary directory, and lets KestaShot start the client on
# it offscreen, on a 1920 by 1080 screen, logged in as JSMITH; the detail
# window shows the main window's current request, the history window that
# request's changes, the project tree the first request with children, the
# report window the current request through the print template, the
# crosstab and the chart the requests of the tab "All Requests". It
# fails when a window is not wholly on the screen.
# Usage: bash tools/screenshot.sh [picture [detail-picture [tree-picture [history-picture [report-picture
#                                 [crosstab-picture [chart-picture]]]]]]]
set -euo pipefail
cd "$(dirname "$0")/.."
picture=${1:-docs/main-window.png}
detail=${2:-docs/detail-window.png}
tree=${3:-docs/project-tree.png}
history=${4:-docs/change-history.png}
report=${5:-docs/report-window.png}
crosstab=${6:-docs/crosstab-window.png}
chart=${7:-docs/chart-window.png}
build=${KESTA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target KestaInit KestaShot >/dev/null
build=$(cd "$build" && pwd)
mkdir -p "$(dirname "$picture")"
picture=$(cd "$(dirname "$picture")" && pwd)/$(basename "$picture")
mkdir -p "$(dirname "$detail")"
detail=$(cd "$(dirname "$detail")" && pwd)/$(basename "$detail")
mkdir -p "$(dirname "$tree")"
tree=$(cd "$(dirname "$tree")" && pwd)/$(basename "$tree")
mkdir -p "$(dirname "$history")"
history=$(cd "$(dirname "$history")" && pwd)/$(basename "$history")
mkdir -p "$(dirname "$report")"
report=$(cd "$(dirname "$report")" && pwd)/$(basename "$report")
mkdir -p "$(dirname "$crosstab")"
crosstab=$(cd "$(dirname "$crosstab")" && pwd)/$(basename "$crosstab")
mkdir -p "$(dirname "$chart")"
chart=$(cd "$(dirname "$chart")" && pwd)/$(basename "$chart")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/KestaInit" "$work/demo" --demo 2000 >/dev/null
cat >"$work/screen.json" <<'JSON'
{ "screens": [ { "name": "Screen1", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON

# The user's own settings and the message log stay in the temporary
# directory; the login is scripted; dates read as in the United States.
status=0
env QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" \
    XDG_CONFIG_HOME="$work/config" \
    KESTA_MESSAGE_LOG="$work/messages.log" \
    KESTA_LOGIN_ANSWERS="JSMITH/kesta-jsmith" \
    LANG=en_US.UTF-8 LC_ALL= \
    "$build/tools/KestaShot" "$work/demo" "$picture" "$detail" "$tree" "$history" "$report" "$crosstab" "$chart" || status=$?
if [ -s "$work/messages.log" ]; then
  echo "Messages shown while the client started:" >&2
  cat "$work/messages.log" >&2
fi
[ "$status" -eq 0 ] || exit "$status"
echo "Wrote $picture, $detail, $tree, $history, $report, $crosstab and $chart"
