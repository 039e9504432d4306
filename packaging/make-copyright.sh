#!/bin/sh
# Writes the package's copyright file (Debian's machine-readable format) from the licences kept
# beside the code and the data: make-copyright.sh SOURCE_DIR OUTPUT
set -eu
src=$1
out=$2

# A licence text as the body of a License field: each line indented, blank lines as " .".
body() {
  sed -e 's/^$/./' -e 's/^/ /' "$1"
}

{
  cat <<HEAD
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: countylog

Files: *
Copyright: 2026 The countylog developers
License: Expat
HEAD
  body "$src/LICENSE"
  echo
  # The county list's licence is kept in this format already, from the trustedqsl package.
  echo "Files: data/usa-ca-counties.tsv"
  sed -n '/^Copyright:/,$p' "$src/data/usa-ca-counties.LICENSE" | sed 's/^\(Copyright: .*\)$/\1\n 2003-2022 The TrustedQSL Developers/'
  echo "Comment: Derived from the county list in TrustedQSL's config.xml (Debian"
  echo " package trustedqsl 2.6.5-2) by scripts/make-usa-ca-counties.py."
  echo
  cat <<ATLAS
Files: data/us-atlas/*
Copyright: 2013-2019 Michael Bostock
License: ISC and public-domain
Comment: The county shapes are the U.S. Census Bureau's cartographic boundary
 files (2017 edition, 1:10,000,000), in TopoJSON as the npm package us-atlas
 3.0.1 ships them, decoded by the build into counties-albers-10m.shapes. The
 shapes are in the public domain; the TopoJSON packaging is under the ISC
 licence.

License: ISC
ATLAS
  body "$src/data/us-atlas/LICENSE"
  cat <<PD

License: public-domain
 The cartographic boundary files are a work of the United States Government
 (the U.S. Census Bureau) and are not subject to copyright in the United
 States (17 U.S.C. 105).
PD
} >"$out"
