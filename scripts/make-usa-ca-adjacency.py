#!/usr/bin/env python3
"""Writes data/usa-ca-adjacency.tsv: the neighbours of every place on the award's list.

Two places adjoin when their shapes in data/us-atlas/counties-albers-10m.json share an arc of
positive length (a TopoJSON arc is a stretch of border between two shapes; a shared corner point
is no arc). Alaska's boroughs stand for their judicial districts, so two districts adjoin where
any of their boroughs do. data/usa-ca-adjacency-additions.tsv adds borders the generalised shapes
lose, each with its source. Every county and no-target place of data/usa-ca-counties.tsv gets a
line, in that file's order, its neighbours sorted by state and name.

Standard library only. Run from anywhere: python3 scripts/make-usa-ca-adjacency.py
"""

import json
import os
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(ROOT, "data", "usa-ca-counties.tsv")
ATLAS = os.path.join(ROOT, "data", "us-atlas", "counties-albers-10m.json")
ADDITIONS = os.path.join(ROOT, "data", "usa-ca-adjacency-additions.tsv")
OUTPUT = os.path.join(ROOT, "data", "usa-ca-adjacency.tsv")

STATE_FIPS = {
    "01": "AL", "02": "AK", "04": "AZ", "05": "AR", "06": "CA", "08": "CO", "09": "CT",
    "10": "DE", "11": "DC", "12": "FL", "13": "GA", "15": "HI", "16": "ID", "17": "IL",
    "18": "IN", "19": "IA", "20": "KS", "21": "KY", "22": "LA", "23": "ME", "24": "MD",
    "25": "MA", "26": "MI", "27": "MN", "28": "MS", "29": "MO", "30": "MT", "31": "NE",
    "32": "NV", "33": "NH", "34": "NJ", "35": "NM", "36": "NY", "37": "NC", "38": "ND",
    "39": "OH", "40": "OK", "41": "OR", "42": "PA", "44": "RI", "45": "SC", "46": "SD",
    "47": "TN", "48": "TX", "49": "UT", "50": "VT", "51": "VA", "53": "WA", "54": "WV",
    "55": "WI", "56": "WY",
}


def key(name):
    """A name's comparison form: upper case, no blanks, dots, apostrophes or hyphens, without a
    trailing COUNTY, PARISH, BOROUGH or CENSUS AREA, SAINT as ST."""
    plain = unicodedata.normalize("NFKD", name).encode("ascii", "ignore").decode()
    words = [w.replace(".", "").replace("'", "") for w in plain.upper().replace("-", " ").split()]
    words = [w for w in words if w]
    if len(words) > 2 and words[-2:] == ["CENSUS", "AREA"]:
        words = words[:-2]
    elif len(words) > 1 and words[-1] in ("COUNTY", "PARISH", "BOROUGH"):
        words = words[:-1]
    return "".join("ST" if w == "SAINT" else w for w in words)


def independent_city(fips):
    if fips.startswith("51"):
        return fips[2:] >= "500"
    return fips in ("24510", "29510", "32510")


def read_list():
    places, by_key = [], {}
    with open(LIST, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            state, name, kind, aliases = (line.split("\t") + [""])[:4]
            place = (state, name)
            places.append(place)
            for n in [name] + [a for a in aliases.split("|") if a]:
                by_key.setdefault((state, key(n)), place)
    return places, by_key


def shape_place(geometry, by_key):
    fips, name = geometry["id"], geometry["properties"]["name"]
    state = STATE_FIPS[fips[:2]]
    if fips == "11001":
        name = "District of Columbia"
    elif independent_city(fips) and not name.endswith(" City"):
        name += " City"
    return by_key.get((state, key(name)))


def has_length(arc):
    # Quantized and delta-encoded: any step away from the first position is length.
    return any(dx != 0 or dy != 0 for dx, dy in arc[1:])


def arc_numbers(arcs):
    for item in arcs:
        if isinstance(item, list):
            yield from arc_numbers(item)
        else:
            yield ~item if item < 0 else item


def main():
    places, by_key = read_list()
    with open(ATLAS, encoding="utf-8") as f:
        atlas = json.load(f)
    places_of_arc = {}
    unknown = []
    for geometry in atlas["objects"]["counties"]["geometries"]:
        place = shape_place(geometry, by_key)
        if place is None:
            unknown.append(geometry["id"] + " " + geometry["properties"]["name"])
            continue
        for arc in arc_numbers(geometry.get("arcs", [])):
            if has_length(atlas["arcs"][arc]):
                places_of_arc.setdefault(arc, set()).add(place)
    if unknown:
        sys.exit("shapes the list does not know: " + ", ".join(unknown))

    neighbours = {place: set() for place in places}
    for sharing in places_of_arc.values():
        for a in sharing:
            neighbours[a].update(p for p in sharing if p != a)
    with open(ADDITIONS, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            s1, n1, s2, n2, _source = line.rstrip("\n").split("\t")
            a, b = (s1, n1), (s2, n2)
            if a not in neighbours or b not in neighbours:
                sys.exit("an addition names a place the list does not have: " + line.strip())
            neighbours[a].add(b)
            neighbours[b].add(a)

    with open(OUTPUT, "w", encoding="utf-8", newline="\n") as out:
        out.write("# The neighbours of every place on the award's list (usa-ca-counties.tsv): shapes\n"
                  "# that share a border of positive length in us-atlas/counties-albers-10m.json\n"
                  "# (U.S. Census Bureau, public domain; TopoJSON under the ISC licence), Alaska's\n"
                  "# boroughs as their judicial districts, and usa-ca-adjacency-additions.tsv.\n"
                  "# Generated by scripts/make-usa-ca-adjacency.py; do not edit.\n"
                  "# Columns, tab-separated: state, name, neighbours as STATE:Name separated by |\n")
        for place in places:
            joined = "|".join(s + ":" + n for s, n in sorted(neighbours[place]))
            out.write(place[0] + "\t" + place[1] + "\t" + joined + "\n")


if __name__ == "__main__":
    main()
