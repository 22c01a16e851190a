#!/usr/bin/env bash
# Checks the built operating manual: it has pages in both languages with pictures,
# and its first pages turn into PNG files (left in PAGES_DIR for a look).
#   scripts/check-manual.sh MANUAL.pdf PAGES_DIR
set -euo pipefail
pdf=$1
out=$2
[ -s "$pdf" ] || { echo "no manual at $pdf" >&2; exit 1; }
for tool in pdfinfo pdftoppm pdftotext pdfimages; do
  command -v "$tool" >/dev/null || { echo "$tool missing: install poppler-utils" >&2; exit 1; }
done
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
echo "$pdf: $pages pages"
[ "$pages" -ge 12 ] || { echo "only $pages pages" >&2; exit 1; }

rm -rf "$out" && mkdir -p "$out"
pdftoppm -r 50 -f 1 -l 4 -png "$pdf" "$out/page"
count=$(find "$out" -name 'page-*.png' -size +1k | wc -l)
[ "$count" -eq 4 ] || { echo "pdftoppm made $count of 4 pages" >&2; exit 1; }

text=$(pdftotext "$pdf" -)
for heading in "Operating manual" "Bedienungsanleitung" "Quick start" "Schnellstart" "Factory calibration" "Werksjustage" \
  "Development page" "OD Scan" "Firmware" "Troubleshooting" "Fehlersuche"; do
  grep -q "$heading" <<<"$text" || { echo "\"$heading\" is not in the manual" >&2; exit 1; }
done
pictures=$(pdfimages -list "$pdf" | tail -n +3 | awk '$3 == "image"' | wc -l)
echo "$pictures pictures"
[ "$pictures" -ge 20 ] || { echo "only $pictures pictures in the manual" >&2; exit 1; }
echo "manual ok: $out/page-*.png"
