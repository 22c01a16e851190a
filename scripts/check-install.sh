#!/usr/bin/env bash
# Installs a build into an empty folder and uses it from another folder, as a user would:
# the command-line tool on the simulated bus, the program's Help finding the manual, the
# driver libraries where the program looks for them, and the desktop entry.
#   scripts/check-install.sh BUILD_DIR TARGET_DIR      (TARGET_DIR is emptied first)
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$2
rm -rf "$prefix" && mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "$*" >&2; exit 1; }
for file in bin/kestrel-canopen bin/kestrel-cli bin/kestrel-sim lib/libkestrel_qtcan.so lib/libkestrel_sim.so \
    share/doc/kestrel-canopen/SO_PE_KestrelCANopen_IM_en_de.pdf share/applications/kestrel-canopen.desktop \
    share/icons/hicolor/scalable/apps/kestrel-canopen.svg; do
  [ -e "$prefix/$file" ] || fail "not installed: $file"
done

elsewhere=$(mktemp -d)
data=$(mktemp -d)
trap 'rm -rf "$elsewhere" "$data"' EXIT
cd "$elsewhere"
export XDG_DATA_HOME=$data
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

out=$("$prefix/bin/kestrel-cli" --simulate identify)
grep -q "K5120 found" <<<"$out" || fail "kestrel-cli identify said: $out"
# A bare library name is found in the installation's lib folder.
out=$("$prefix/bin/kestrel-cli" --driver libkestrel_sim.so --node 2 identify)
grep -q "N-A1 found" <<<"$out" || fail "kestrel-cli with libkestrel_sim.so said: $out"

found=$("$prefix/bin/kestrel-canopen" --simulate --help-document)
[ "$found" = "$prefix/share/doc/kestrel-canopen/SO_PE_KestrelCANopen_IM_en_de.pdf" ] || fail "Help opened '$found'"
# A Doku folder under the current folder comes first, as it always did.
mkdir Doku && cp "$prefix/share/doc/kestrel-canopen/SO_PE_KestrelCANopen_IM_en_de.pdf" Doku/
found=$("$prefix/bin/kestrel-canopen" --simulate --help-document)
[ "$found" = "$elsewhere/Doku/SO_PE_KestrelCANopen_IM_en_de.pdf" ] || fail "Help opened '$found' instead of ./Doku"
rm -r Doku
# Without any copy, Help says where it looked.
mv "$prefix/share/doc/kestrel-canopen/SO_PE_KestrelCANopen_IM_en_de.pdf" "$elsewhere/moved.pdf"
if box=$("$prefix/bin/kestrel-canopen" --simulate --help-document 2>&1); then fail "Help found a manual that is not there: $box"; fi
grep -q "$prefix/share/doc/kestrel-canopen" <<<"$box" || fail "Help's box does not name the documentation folder: $box"
mv "$elsewhere/moved.pdf" "$prefix/share/doc/kestrel-canopen/SO_PE_KestrelCANopen_IM_en_de.pdf"

desktop=$prefix/share/applications/kestrel-canopen.desktop
grep -qx "Exec=\"$prefix/bin/kestrel-canopen\"" "$desktop" || fail "desktop entry runs: $(grep Exec "$desktop")"
grep -qx "Icon=$prefix/share/icons/hicolor/scalable/apps/kestrel-canopen.svg" "$desktop" || fail "desktop entry icon: $(grep Icon "$desktop")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
echo "install ok: $prefix"
