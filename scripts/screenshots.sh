#!/usr/bin/env bash
# Pictures of the main window on the simulated demo bus, in English and German.
#   scripts/screenshots.sh [OUTPUT_DIR]        default OUTPUT_DIR: screenshots/
#   BUILD=build-xyz scripts/screenshots.sh     use another build folder (default: build)
# It runs the program under xvfb-run with a throw-away data folder and its hidden switches:
#   --screenshot FILE   save the main window as FILE once it is up, then end
#   --connect ID        first open the bus, connect to node ID and read the pressure once
#   --lang de|en        language of the captions
#   --dialog NAME       picture of the about box ("about") or the settings dialog ("settings") instead
# Then, offscreen without Xvfb, the matrix of the main window (ui_tabs_screenshots OUT windows):
# every edition (normal, kunden, labor, development, bootloader) in states 0, 1 and 2, German and
# English, at its own size and maximised on a 1920x1080 screen, and each tab of the edition
# connected: window-<edition>-s<state>-<de|en>-<default|max>.png, window-<edition>-tab-<tab>-<lang>.png.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
OUT=${1:-screenshots}
PROGRAM="$BUILD/bin/kestrel-canopen"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: build first (./dev build)" >&2; exit 1; }
mkdir -p "$OUT"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

shoot() {
  XDG_DATA_HOME="$data" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$PROGRAM" --simulate --screenshot "$OUT/$1" "${@:2}"
  echo "$OUT/$1"
}

shoot main-closed-en.png --lang en
for lang in en de; do
  shoot "main-connected-$lang.png" --connect 1 --lang "$lang"
done
shoot about.png --dialog about
shoot settings-en.png --dialog settings --lang en

TABS="$BUILD/bin/ui_tabs_screenshots"
if [ -x "$TABS" ]; then
  XDG_DATA_HOME="$data" QT_QPA_PLATFORM=offscreen "$TABS" "$OUT" windows | grep -c '\.png' | xargs echo "main window matrix: pictures:"
else
  echo "no $TABS: build it for the main window matrix" >&2
fi
