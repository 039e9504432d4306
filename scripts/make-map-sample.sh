#!/bin/sh
# Makes docs/map-sample.png, the README's picture: a sample log of a hunter who has worked most
# of the East and a good part of the West, drawn by the built countylog map, rendered by
# rsvg-convert (librsvg2-bin). Run after make build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One record per chosen county, as the Add screen stores it: county 25, callsign 8, city 20,
# band 40 (two bytes, low first), mode 3. The choice is a fixed rule, so the picture is the
# same on every run: every county of five states, and the others by their place in the list.
awk -F '\t' '
  /^#/ || $3 != "county" || $1 == "AK" { next }
  {
    n++
    done = $1 ~ /^(MS|AL|TN|OH|KY)$/
    east = $1 ~ /^(CT|DE|FL|GA|IL|IN|MA|MD|ME|MI|NC|NH|NJ|NY|PA|RI|SC|VA|VT|WI|WV)$/
    share = east ? 70 : 30
    if (done || (n * 7919) % 100 < share) print toupper($2) "-" $1
  }
' "$here/data/usa-ca-counties.tsv" >"$work/counties"
printf '%s\n' NOME-AK MAUI-HI HAWAII-HI "RICHMOND CITY-VA" >>"$work/counties"
while IFS= read -r county; do
  printf '%-25.25s%-8.8s%-20.20s\050\000SSB' "$county" W5XYZ HOME
done <"$work/counties" >"$work/COU.DAT"

cd "$work"
"$here/build/countylog" map -o sample.svg
rsvg-convert -w 900 sample.svg -o "$here/docs/map-sample.png"
echo "docs/map-sample.png: $(wc -l <"$work/counties") records"
