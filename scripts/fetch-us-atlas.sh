#!/bin/sh
# Fetches the county shapes again: counties-albers-10m.json and its licence from the npm
# package us-atlas 3.0.1, as shipped, into data/us-atlas/. Needs npm and the npm registry.
set -eu
version=3.0.1
here=$(cd "$(dirname "$0")/.." && pwd)
target="$here/data/us-atlas"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack --silent "us-atlas@$version" >/dev/null
tar -xzf "us-atlas-$version.tgz" package/counties-albers-10m.json package/LICENSE
mkdir -p "$target"
cp package/counties-albers-10m.json package/LICENSE "$target/"
sha256sum "$target/counties-albers-10m.json"
